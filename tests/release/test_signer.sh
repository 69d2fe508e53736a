# Sourced by the signing tests: make_test_signer FOLDER makes a throwaway
# self-signed code-signing certificate in FOLDER and exports what
# tools/release/sign-exe reads (ZELB_SIGN_PKCS12, ZELB_SIGN_PASSWORD), plus
# signer_cert (its certificate, PEM) and signer_subject (its common name).
# The private key exists only inside the PKCS#12 file, for the test's length.
make_test_signer() {
    local folder=$1
    mkdir -p "$folder"
    signer_subject="zelb-import throwaway test signer $$"
    signer_cert=$folder/cert.pem
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$folder/key.pem" -out "$signer_cert" -days 2 \
        -subj "/CN=$signer_subject" -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature 2>/dev/null
    export ZELB_SIGN_PASSWORD="pw $RANDOM$RANDOM"
    export ZELB_SIGN_PKCS12=$folder/signer.p12
    openssl pkcs12 -export -inkey "$folder/key.pem" -in "$signer_cert" -out "$ZELB_SIGN_PKCS12" \
        -passout file:<(printf '%s' "$ZELB_SIGN_PASSWORD")
    rm "$folder/key.pem"
}

# Whether EXE carries a SHA-256 Authenticode signature that verifies with the
# test certificate alone as the trusted one, made by that certificate. Says
# which check failed, and prints what osslsigncode reported then.
is_signed_by_test_signer() {
    local exe=$1 report serial
    report=$(osslsigncode verify -in "$exe" -CAfile "$signer_cert" 2>&1) ||
        { printf '%s\n' "$report" >&2; echo "$exe: the signature does not verify" >&2; return 1; }
    serial=$(openssl x509 -in "$signer_cert" -noout -serial | sed 's/^serial=//')
    grep -q "Message digest algorithm  : SHA256" <<<"$report" || { echo "$exe: not a SHA-256 signature" >&2; return 1; }
    grep -q "Subject: /CN=$signer_subject\$" <<<"$report" ||
        { echo "$exe: the signer is not the test certificate" >&2; return 1; }
    grep -qi "Serial : $serial\$" <<<"$report" || { echo "$exe: the signer's serial is not $serial" >&2; return 1; }
    echo "$exe: signed by /CN=$signer_subject, serial $serial"
}
