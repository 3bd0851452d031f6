#ifndef MD_ARCHIVE_DECODER_H
#define MD_ARCHIVE_DECODER_H

/* A zstd streaming decoder behind plain C types, so that the archive reader depends on nothing
 * but pointers and sizes. One handle decodes one input from its start to its end. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MDArchiveDecoder MDArchiveDecoder;

/* The largest window a frame may declare: 2^26 bytes. Bounds the decoder's own memory. */
#define MD_ARCHIVE_DECODER_WINDOW_LOG_MAX 26

/* A new decoder, or NULL when memory for it cannot be obtained. Release it with
 * MDArchiveDecoderDestroy. */
MDArchiveDecoder *MDArchiveDecoderCreate(void);

/* One decoding step: reads from input[0, inputSize), writes into output[0, outputCapacity).
 * Reports the bytes consumed and produced, and sets *frameFinished to 1 when a frame has been
 * decoded completely and all its output flushed, else 0. Returns false on a decoding error
 * (corrupt data, an unknown frame format, a window larger than 2^26 bytes). */
bool MDArchiveDecoderProcess(MDArchiveDecoder *decoder,
                             const void *input, size_t inputSize, size_t *inputConsumed,
                             void *output, size_t outputCapacity, size_t *outputProduced,
                             int32_t *frameFinished);

/* Frees the decoder; NULL is ignored. */
void MDArchiveDecoderDestroy(MDArchiveDecoder *decoder);

#ifdef __cplusplus
}
#endif

#endif
