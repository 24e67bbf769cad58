# SPDX-License-Identifier: MIT
# throwaway_certs.sh: sourced; throwaway certificates for the tests that sign the Windows programs.
#
#   throwaway_certs DIR     makes in DIR (which it creates):
#     root.crt root.der root.key   a root certificate authority, valid for two days
#     signer.p12 password          a code-signing key and certificate under it, with the chain, in a PKCS#12
#                                  file; its password (with blanks) in the file password
#     signer.crt signer.key        the same certificate and key as PEM files
#     tsa.crt tsa.key tsa.cnf      a time-stamping certificate under the root, and the configuration with
#                                  which `openssl ts -reply` answers as a time-stamp server
throwaway_certs() {
    local certs=$1
    mkdir -p "$certs"
    (
        cd "$certs" || exit 1
        set -e
        openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.crt -days 2 -subj "/CN=Orbenza Test Root" \
            -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
        leaf() {
            openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2"
            printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$3" >"$1.ext"
            openssl x509 -req -in "$1.csr" -CA root.crt -CAkey root.key -CAcreateserial -days 2 -extfile "$1.ext" -out "$1.crt"
        }
        leaf signer "Orbenza Test Publisher" codeSigning
        leaf tsa "Orbenza Test Time Stamps" critical,timeStamping
        printf 'a password with blanks\n' >password
        openssl pkcs12 -export -inkey signer.key -in signer.crt -certfile root.crt -out signer.p12 -passout file:password
        openssl x509 -in root.crt -outform DER -out root.der
        printf '%s\n' "[ tsa ]" "default_tsa = tsa_config" "[ tsa_config ]" \
            "serial = $PWD/tsa.serial" "signer_cert = $PWD/tsa.crt" "certs = $PWD/root.crt" \
            "signer_key = $PWD/tsa.key" "signer_digest = sha256" "default_policy = 1.3.6.1.4.1.99999.1" \
            "digests = sha256, sha384, sha512, sha1" "accuracy = secs:1" "ess_cert_id_chain = no" \
            "ess_cert_id_alg = sha256" >tsa.cnf
        echo 01 >tsa.serial
    )
}
