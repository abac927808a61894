# cmake -DIN=file -DOUT=file.cpp -DSYMBOL=name -P embed_file.cmake
# Writes a C++ source holding the bytes of IN as `const unsigned char SYMBOL[]`
# and their count as `const uint32_t SYMBOL_size`.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUT} "// Made from ${IN} at build time.\n#include <cstdint>\nnamespace swirl {\nextern const unsigned char ${SYMBOL}[] = {\n  ${bytes}\n};\nextern const uint32_t ${SYMBOL}_size = ${size};\n}  // namespace swirl\n")
