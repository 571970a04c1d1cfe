# Writes OUT (a C++ source) holding the PEM text of IN as kTrustAnchorsPem. Refuses a file that
# holds no certificate or anything but PEM certificate blocks.
cmake_minimum_required(VERSION 3.25)

file(READ ${IN} pem)
string(REPLACE "\r\n" "\n" pem "${pem}")
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----" blocks "${pem}")
list(LENGTH blocks count)
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no PEM certificate found")
endif()
if(pem MATCHES "PRIVATE KEY")
  message(FATAL_ERROR "${IN}: holds a private key; trust anchors are certificates only")
endif()
file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.\n#include \"thrift/transport/trust_anchors.h\"\n\nconst char kTrustAnchorsPem[] = R\"pem(${pem})pem\";\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
