include_guard(GLOBAL)

# The bytes of a file as \xNN escapes, 16 to a line of adjacent string literals
# (short pieces keep within every compiler's limit on one literal; a \x escape never
# runs into the next byte).
function(tavlo_escaped_bytes file out_var)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" esc "${hex}")
  string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 16 line)
  string(REGEX REPLACE "(${line})" "\\1\"\n    \"" esc "${esc}")
  set(${out_var} "${esc}" PARENT_SCOPE)
endfunction()
