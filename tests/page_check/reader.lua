-- Reads text after text for pages.py in one pandoc, which takes longer to
-- start than to read a page.  Its input is a line "DIALECT LENGTH" and then
-- LENGTH bytes of Markdown, again and again; for each, it writes a line: the
-- text as pandoc reads it, in pandoc's JSON: as `pandoc --preserve-tabs
-- -t json` would, which ends each text it reads with a newline.
function Pandoc(doc)
  while true do
    local head = io.stdin:read('l')
    if head == nil then
      return doc
    end
    local dialect, length = head:match('^(%S+) (%d+)$')
    local text = ''
    if length ~= '0' then  -- reading no bytes would wait for one
      text = io.stdin:read(tonumber(length))
    end
    io.stdout:write(pandoc.write(pandoc.read(text .. '\n', dialect), 'json'), '\n')
    io.stdout:flush()
  end
end
