/* Keeps the decoder library non-empty until its functions exist. */
int MDArchiveDecoderLibraryVersion(void) { return 1; }
