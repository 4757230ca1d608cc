# Copies the simulated tool into OUT_DIR as "ipatool" and writes the
# manifest with its SHA-256 beside it.
file(MAKE_DIRECTORY ${OUT_DIR})
file(COPY_FILE ${TOOL} ${OUT_DIR}/ipatool ONLY_IF_DIFFERENT)
file(SHA256 ${OUT_DIR}/ipatool digest)
file(WRITE ${OUT_DIR}/ipatool-cpp-manifest.json
  "{\"variants\":{\"darwin-universal\":{\"file\":\"ipatool\",\"sha256\":\"${digest}\"}}}\n")
