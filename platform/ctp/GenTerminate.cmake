# Writes OUT: one Terminate(record&) per struct of IN that zero-terminates
# every char array of the record, so that no text read off the wire runs past
# its field.
file(STRINGS ${IN} lines)
set(body "// Generated from ThostFtdcUserApiStruct.h; do not edit.\n")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^struct (CThostFtdc[A-Za-z]+Field) {")
    set(current ${CMAKE_MATCH_1})
    string(APPEND body "inline void Terminate(${current}& r)\n{\n    (void)r;\n")
  elseif(current AND line MATCHES "^ +char ([A-Za-z0-9_]+)\\[[0-9]+\\];")
    string(APPEND body "    r.${CMAKE_MATCH_1}[sizeof r.${CMAKE_MATCH_1} - 1] = '\\0';\n")
  elseif(current AND line MATCHES "^};")
    string(APPEND body "}\n")
    set(current "")
  endif()
endforeach()
file(WRITE ${OUT}.tmp "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
