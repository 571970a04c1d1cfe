// The trust anchors of every TLS connection: a NUL-terminated PEM text of certificates, fixed at
// build time (the CMake option ZRB_TRUST_ANCHORS, or the roots of the throwaway test PKI). Nothing
// at run time replaces it.
#pragma once

extern const char kTrustAnchorsPem[];
