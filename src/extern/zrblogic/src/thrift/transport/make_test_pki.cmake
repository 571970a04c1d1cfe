# Makes the throwaway test PKI in OUT_DIR with the openssl command line (OPENSSL):
#   root1, root2         two self-signed roots (the embedded anchors of a default build)
#   host                 leaf under root1 for IP 127.0.0.1 and DNS zrb-test.local
#   host2                leaf under root2, same names
#   other                leaf under root1 for DNS other-host.local only
#   rogue-ca, rogue      a root nobody trusts and its leaf for 127.0.0.1
#   expired              leaf under root1 whose validity has ended
# Each X has X.pem and X.key. The keys never leave the build folder.
cmake_minimum_required(VERSION 3.25)

set(cnf ${OUT_DIR}/pki.cnf)
file(MAKE_DIRECTORY ${OUT_DIR})
file(WRITE ${cnf} "[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_host]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:zrb-test.local
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[v3_other]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other-host.local
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
")

function(run)
  execute_process(COMMAND ${OPENSSL} ${ARGN} WORKING_DIRECTORY ${OUT_DIR}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
  endif()
endfunction()

function(make_key name)
  run(genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${name}.key)
  file(CHMOD ${OUT_DIR}/${name}.key PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()

function(make_root name cn)
  make_key(${name})
  run(req -x509 -new -config ${cnf} -extensions v3_ca -key ${name}.key -subj "/CN=${cn}"
      -sha256 -days 3650 -out ${name}.pem)
endfunction()

# make_leaf(<name> <issuer> <cn> <extensions> <serial> <days>)
function(make_leaf name issuer cn ext serial days)
  make_key(${name})
  run(req -new -config ${cnf} -key ${name}.key -subj "/CN=${cn}" -out ${name}.csr)
  run(x509 -req -in ${name}.csr -CA ${issuer}.pem -CAkey ${issuer}.key -set_serial ${serial}
      -days ${days} -sha256 -extfile ${cnf} -extensions ${ext} -out ${name}.pem)
  file(REMOVE ${OUT_DIR}/${name}.csr)
endfunction()

make_root(root1 "Zorbelle Test Root 1")
make_root(root2 "Zorbelle Test Root 2")
make_root(rogue-ca "Zorbelle Rogue CA")
make_leaf(host root1 zrb-test.local v3_host 1001 825)
make_leaf(host2 root2 zrb-test.local v3_host 1002 825)
make_leaf(other root1 other-host.local v3_other 1003 825)
make_leaf(rogue rogue-ca zrb-test.local v3_host 1004 825)
# A negative validity puts the end before the start: expired from the moment it is made.
make_leaf(expired root1 zrb-test.local v3_host 1005 -1)

file(READ ${OUT_DIR}/root1.pem r1)
file(READ ${OUT_DIR}/root2.pem r2)
file(WRITE ${OUT_DIR}/anchors.pem "${r1}${r2}")
