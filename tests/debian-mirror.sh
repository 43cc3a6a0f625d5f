# Sourced, not run, by tests/setup-wine32.sh and .ci/debian13.
# debian_mirror prints the Debian mirror that this machine's APT sources name
# for its own release, as APT would fetch from it, or $DEBIAN_MIRROR where
# that is set: no package host is written into the project.
debian_mirror() {
    if [ -n "${DEBIAN_MIRROR:-}" ]; then
        echo "$DEBIAN_MIRROR"
        return
    fi
    local suite lists
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    lists=$(mktemp -d)
    apt-get -o Dir::State::Lists="$lists" update --print-uris 2>/dev/null |
        sed -n "s|^'\\(.*\\)/dists/$suite/InRelease'.*|\\1|p" | head -n 1
    rm -rf "$lists"
}
