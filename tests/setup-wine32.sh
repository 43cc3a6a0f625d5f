#!/bin/bash
# Sets up 32-bit wine in build/wine32, for the windows-x86 preset's tests:
#
#     bash tests/setup-wine32.sh
#
# Then build/wine32/wine PROGRAM.exe runs a 32-bit Windows program, with
# WINEPREFIX set to a prefix of its own.  Once that is there, it does
# nothing unless what it was set up from has changed.
#
# It works on Debian 12 (bookworm) and 13 (trixie).  Nothing is installed:
# the packages are downloaded, with a package list of this script's own,
# from the Debian mirror the machine already uses, and unpacked into
# build/wine32.  Every 32-bit process runs under qemu-i386, the same way
# whether or not the kernel can run 32-bit code itself.  The wineserver is
# the host's, from the wine64 package, which must be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/debian-mirror.sh
dest=$PWD/build/wine32

die() {
    echo "setup-wine32: $*" >&2
    exit 1
}

wineserver=/usr/lib/wine/wineserver64
zlib=/usr/lib/x86_64-linux-gnu/wine/i386-windows/zlib1.dll
[ -x "$wineserver" ] && [ -f "$zlib" ] ||
    die "the host's 64-bit wine is missing: apt-get install wine64"
# The 32-bit wine must speak the protocol of the host's server, so it is
# taken at the version of the host's wine64.
wine_version=$(dpkg-query -W -f='${Version}' wine64)
# It is set up again when that version changes, or this script does.  The
# qemu-user downloaded is recorded after them, not compared: the one set up
# works, and learning of a newer one would take the network on every run.
stamp="wine64 $wine_version, setup-wine32.sh $(sha256sum <tests/setup-wine32.sh | cut -c 1-16)"
recorded=$(cat "$dest/set-up-for" 2>/dev/null || true)
if [ -x "$dest/wine" ] && [ "${recorded%, qemu-user *}" = "$stamp" ]; then
    exit 0
fi
# The qemu-user series that the checks have been run under.  Another is
# refused until it has been tried, as one may not run wine at all: Debian
# 12's own qemu-i386, 7.2, ignores MAP_FIXED_NOREPLACE, which wine needs.  A
# series, not a version: a suite keeps only its latest.
qemu_series=10
. /etc/os-release
suite=${VERSION_CODENAME:-}
# What differs between the releases: the suite whose qemu-user is of that
# series, and the names of some 32-bit libraries.
case $suite in
bookworm)
    qemu_suite=$suite-backports
    libraries=(libpng16-16:i386)
    ;;
trixie)
    # Its libraries took a t64 suffix, and its FreeType needs libbz2.
    qemu_suite=$suite
    libraries=(libpng16-16t64:i386 libbz2-1.0:i386)
    ;;
*)
    die "works on Debian 12 (bookworm) and 13 (trixie), not on ${PRETTY_NAME:-this system}"
    ;;
esac
work=$dest.new
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/debs"

mirror=$(debian_mirror)
[ -n "$mirror" ] || die "APT's sources name no mirror for $suite; set DEBIAN_MIRROR"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/apt/sources.list" <<EOF
deb [arch=amd64,i386 signed-by=$keyring] $mirror $suite main
EOF
if [ "$qemu_suite" != "$suite" ]; then
    echo "deb [arch=amd64 signed-by=$keyring] $mirror $qemu_suite main" >>"$work/apt/sources.list"
fi
private_apt() {
    apt-get -qq -o Dir::Etc::SourceList="$work/apt/sources.list" \
        -o Dir::Etc::SourceParts=/nonexistent -o Dir::State::Lists="$work/apt/lists" \
        -o Dir::Cache="$work/apt" -o Dir::Cache::archives="$work/apt/archives" \
        -o APT::Architectures=amd64,i386 -o APT::Sandbox::User=root "$@"
}
echo "setup-wine32: downloading 32-bit wine $wine_version and qemu-user $qemu_series.x from $mirror"
private_apt update || die "could not read the package lists of $suite and $qemu_suite from $mirror"
(cd "$work/debs" && private_apt download qemu-user/"$qemu_suite") ||
    die "could not download qemu-user from $qemu_suite at $mirror"
qemu_version=$(dpkg-deb -f "$work"/debs/qemu-user_*.deb Version)
upstream=${qemu_version#*:}
upstream=${upstream%%[-+~]*}
[ "${upstream%%.*}" = "$qemu_series" ] ||
    die "$qemu_suite holds qemu-user $upstream ($qemu_version); wine needs qemu-user $qemu_series.x"
# libgcc's unwinder is loaded by pthread_exit.  FreeType and its libraries
# keep wine from warning on every start that it has no fonts; without
# fontconfig beside them, explorer.exe crashes.
packages=(libc6:i386 libgcc-s1:i386
    libwine:i386="$wine_version" wine32:i386="$wine_version" wine32-preloader:i386="$wine_version"
    libfreetype6:i386 "${libraries[@]}" libbrotli1:i386 zlib1g:i386
    libfontconfig1:i386 libexpat1:i386 libuuid1:i386)
(cd "$work/debs" && private_apt download "${packages[@]}") ||
    die "could not download ${packages[*]} from $mirror"

mkdir -p "$work/root" "$work/bin"
for deb in "$work"/debs/*_i386.deb; do
    dpkg-deb -x "$deb" "$work/root"
done
dpkg-deb --fsys-tarfile "$work"/debs/qemu-user_*.deb |
    tar -x -O ./usr/bin/qemu-i386 >"$work/bin/qemu-i386"
chmod +x "$work/bin/qemu-i386"

# user32 needs zlib1.dll, which libwine's own installation would have put
# there.
cp "$zlib" "$work/root/usr/lib/i386-linux-gnu/wine/i386-windows/"

# The loader's own cache of the 32-bit libraries: qemu-i386 does not send a
# stat of a directory into the root, so the loader finds no
# /lib/i386-linux-gnu on a host that has none and would look there no more.
printf '%s\n' /lib/i386-linux-gnu /usr/lib/i386-linux-gnu >"$work/root/etc/ld.so.conf"
/sbin/ldconfig -r "$work/root"

# wine starts each process as "<its directory>/wine-preloader <its
# directory>/<its name> ...".  The real preloader moves aside, and
# wine-preloader becomes a script that hands the rest to wine-q, which runs
# wine under qemu-i386: so no 32-bit program ever runs on the host's kernel.
# wine is started through a link named wine-q, in a directory of its own.
# Each script finds the others from where it is itself, so that the
# checkout can move.
staged=$work/root/usr/lib/wine
mv "$staged/wine-preloader" "$staged/wine-preloader.elf"
ln -s ../root/usr/lib/wine/wine "$work/bin/wine-q"
cat >"$staged/wine-q" <<'EOF'
#!/bin/bash
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
top=${here%/root/usr/lib/wine}
WINELOADERNOEXEC=1 exec "$top/bin/qemu-i386" -L "$top/root" \
    -0 "$here/wine-preloader.elf" "$here/wine-preloader.elf" "$top/bin/wine-q" "$@"
EOF
cat >"$staged/wine-preloader" <<'EOF'
#!/bin/bash
shift
exec "$(dirname -- "${BASH_SOURCE[0]}")/wine-q" "$@"
EOF
# The command to use, which refuses to touch the user's own ~/.wine, and
# beside it its server: wine32's own wineserver script, which starts the
# host's wineserver64.  The server makes a new prefix, a 32-bit one only
# if told so; otherwise a server started before any wine program, as
# wine.sh starts it, makes a 64-bit prefix, which 32-bit wine refuses.
cat >"$work/wine" <<'EOF'
#!/bin/bash
: "${WINEPREFIX:?set WINEPREFIX to a wine prefix of its own}"
WINEARCH=win32 exec "$(dirname -- "${BASH_SOURCE[0]}")/root/usr/lib/wine/wine-q" "$@"
EOF
cat >"$work/wineserver" <<'EOF'
#!/bin/bash
WINEARCH=win32 exec "$(dirname -- "${BASH_SOURCE[0]}")/root/usr/lib/wine/wineserver" "$@"
EOF
chmod +x "$staged/wine-q" "$staged/wine-preloader" "$work/wine" "$work/wineserver"

rm -rf "$work/apt" "$work/debs"
echo "$stamp, qemu-user $qemu_version" >"$work/set-up-for"
rm -rf "$dest"
mv "$work" "$dest"
echo "setup-wine32: done: $dest/wine, 32-bit wine $wine_version under qemu-user $qemu_version"
