#include "MDArchiveDecoder.h"

#include <stdlib.h>
#include <zstd.h>

struct MDArchiveDecoder {
    ZSTD_DStream *stream;
    /* Whether the next input byte begins a frame: at creation and after each finished frame. */
    bool atFrameStart;
};

/* The magic numbers of the pre-1.0 formats (v0.1 to v0.7). libzstd decodes them through separate
 * legacy decoders that ignore the window-log maximum and accept windows of 2^27 bytes. */
static bool isLegacyFrame(const unsigned char *bytes)
{
    const uint32_t magic = (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16
        | (uint32_t)bytes[3] << 24;
    return magic >= 0xFD2FB51EU && magic <= 0xFD2FB527U;
}

MDArchiveDecoder *MDArchiveDecoderCreate(void)
{
    MDArchiveDecoder *decoder = calloc(1, sizeof *decoder);
    if (decoder == NULL)
        return NULL;
    decoder->atFrameStart = true;
    decoder->stream = ZSTD_createDStream();
    /* Without the cap the library accepts windows of up to 2^31 bytes on request of the frame. */
    if (decoder->stream == NULL
        || ZSTD_isError(ZSTD_DCtx_setParameter(decoder->stream, ZSTD_d_windowLogMax,
                                               MD_ARCHIVE_DECODER_WINDOW_LOG_MAX))) {
        ZSTD_freeDStream(decoder->stream);
        free(decoder);
        return NULL;
    }
    return decoder;
}

bool MDArchiveDecoderProcess(MDArchiveDecoder *decoder,
                             const void *input, size_t inputSize, size_t *inputConsumed,
                             void *output, size_t outputCapacity, size_t *outputProduced,
                             int32_t *frameFinished)
{
    if (inputConsumed != NULL)
        *inputConsumed = 0;
    if (outputProduced != NULL)
        *outputProduced = 0;
    if (frameFinished != NULL)
        *frameFinished = 0;
    if (decoder == NULL || (input == NULL && inputSize != 0) || (output == NULL && outputCapacity != 0))
        return false;

    /* libzstd takes the legacy path only when a frame's first bytes arrive together at the start
     * of one step's input; fewer bytes it checks against the current magic number itself. */
    if (decoder->atFrameStart && inputSize >= 4 && isLegacyFrame(input))
        return false;

    ZSTD_inBuffer in = { input, inputSize, 0 };
    ZSTD_outBuffer out = { output, outputCapacity, 0 };
    const size_t result = ZSTD_decompressStream(decoder->stream, &out, &in);
    if (inputConsumed != NULL)
        *inputConsumed = in.pos;
    if (outputProduced != NULL)
        *outputProduced = out.pos;
    if (ZSTD_isError(result))
        return false;
    if (result == 0)
        decoder->atFrameStart = true;
    else if (in.pos > 0)
        decoder->atFrameStart = false;
    if (frameFinished != NULL)
        *frameFinished = result == 0 ? 1 : 0;
    return true;
}

void MDArchiveDecoderDestroy(MDArchiveDecoder *decoder)
{
    if (decoder == NULL)
        return;
    ZSTD_freeDStream(decoder->stream);
    free(decoder);
}
