/* The run-length decoder's fast path.
 *
 * Entry conditions (BinRleDecode makes sure of them; nothing here checks
 * them again):
 *   - at least BIN_FAST_IN bytes of input from *in, and at least
 *     BIN_FAST_OUT bytes of room from *out to outEnd;
 *   - *in is the first byte of an item: nothing of an earlier item is
 *     held, and no run is waiting for room;
 *   - every byte from *out to outEnd may be written, and outEnd is within
 *     the surface as well as the room (the caller takes the nearer end).
 *
 * On return:
 *   - 1 when the end marker was taken, with *in just past it; else 0 with
 *     *in at the first byte of the next item, where fewer than BIN_FAST_IN
 *     bytes of input or fewer than BIN_FAST_OUT bytes of room are left;
 *   - *out past the decoded bytes. Bytes up to BIN_FAST_OVERRUN past it
 *     may have been written with anything; nothing further was.
 *
 * It takes whole items only and stays within those margins, so it needs
 * none of the decoder's state: a run cut by the end of the room, or an
 * item cut by the end of the input, is the careful path's (bin.cpp).
 *
 * Most of the time goes to the items themselves, not their bytes: which of
 * a literal or a run comes next, and how long it is, are branches that
 * data of short mixed items defeats, and a form is as fast as it keeps
 * those few. Three forms, by what the processor has:
 *   - AVX-512BW (chosen at run time). The input is taken in blocks of
 *     2 KiB whose escapes are first found all at once, 64 bytes to a word
 *     of a bitmap. Where escapes are few (literal stretches of tens of
 *     bytes between runs), the items are then taken as pairs, a literal
 *     stretch (maybe of none) and the run after it, with no branch on
 *     either's length or on which comes next: the stretch ends at the
 *     lowest escape bit from its start on, chosen from two bitmap words
 *     with conditional moves, both are written with a fixed number of
 *     32-byte stores placed by the length, and the next pair starts 3
 *     bytes past the escape. Each pair waits for the one before it to find
 *     its start, so where escapes are many (short runs back to back) that
 *     wait costs more than the branches it saves: such blocks, and the
 *     blocks after them while their runs stay as many, are taken item by
 *     item, the escapes of 64 input bytes in one comparison and each
 *     literal stretch in one store of exactly its bytes;
 *   - SSE2 (every x86-64 processor, and the i686 build when the processor
 *     has it): item by item, 16 bytes of a literal stretch at a time,
 *     compared as they are copied;
 *   - 8-byte words, for any other processor, likewise.
 * Runs are filled with wide stores placed by the count so that it decides
 * one branch at most. Stores that go past an item's end are written over
 * by the next item. (bench/decode.cpp measures each form; the pairs paid
 * only in the AVX-512 form, where the comparison of a whole 64-byte word
 * is one instruction and the stores are 32 bytes wide.) */
#include "codec/binfast.h"

#include <string.h>

#include "codec/bin.h"

#if defined(__x86_64__) || defined(__i386__)
#define BIN_HAVE_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(BIN_NO_AVX512)
#define BIN_HAVE_AVX512 1
#include <immintrin.h>
#endif

#define INLINE inline __attribute__((always_inline))

/* Input bytes whose escapes one bitmap holds. */
#define BLOCK_IN 2048
/* How far ahead of the input being read it is asked for: where the data
 * comes from memory rather than a cache, reading it one block at a time
 * otherwise waits for it block by block (the pairs went from 3.0 to 2.0 ms
 * on the benchmark picture; 4 to 8 KiB ahead, and blocks of 2 to 8 KiB,
 * were alike). */
#define PREFETCH_AHEAD 4096
/* The most a pair reads past its first byte: a stretch ends within the
 * two bitmap words it looks at (128 bytes), and the run's two bytes. */
#define PAIR_IN (128 + 2)

typedef void (*FindEscapes)(uint64_t *bits, const uint8_t *in, size_t words);

static INLINE size_t LowestBit(uint64_t word)
{
    return (size_t)__builtin_ctzll(word);
}

/* cond ? a : b, without a branch: a length of 0 is as common as any other
 * in short mixed items, and a branch on it is a guess lost half the time. */
static INLINE uint8_t *Either(size_t cond, uint8_t *a, uint8_t *b)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __asm__("test %1, %1\n\tcmovz %2, %0" : "+r"(a) : "r"(cond), "r"(b) : "cc");
    return a;
#else
    uintptr_t keep = (uintptr_t)0 - (uintptr_t)(cond != 0);
    return (uint8_t *)(((uintptr_t)a & keep) | ((uintptr_t)b & ~keep));
#endif
}

/* The same for sizes. */
static INLINE size_t Pick(uint64_t cond, size_t a, size_t b)
{
#if defined(__GNUC__) && defined(__x86_64__)
    __asm__("test %1, %1\n\tcmovz %2, %0" : "+r"(a) : "r"(cond), "r"(b) : "cc");
    return a;
#else
    return cond != 0 ? a : b;
#endif
}

/* Stores of the vector type V placed by the length: the k-th at k
 * vectors or ending at the length, whichever is lower. So N stores cover
 * every length up to N vectors, deciding no branch, and nothing is written
 * past the length when it is a vector or more, else up to a vector less
 * one byte past it. */
template <class V, int N>
static INLINE void CopyPlaced(uint8_t *out, const uint8_t *in, size_t length)
{
    const size_t width = sizeof(V);
    size_t last = (length > width ? length : width) - width;
    size_t k;
    for (k = 0; k < N; k++) {
        size_t at = k * width < last ? k * width : last;
        V bytes;
        memcpy(&bytes, in + at, width);
        memcpy(out + at, &bytes, width);
    }
}

/* A run: N stores, and past them the rest of 255 bytes, so that the count
 * decides one branch only. */
template <class V, int N>
static INLINE void FillPlaced(uint8_t *out, V value, size_t length)
{
    const size_t width = sizeof(V);
    size_t last = (length > width ? length : width) - width;
    size_t k;
    for (k = 0; k < N; k++) {
        size_t at = k * width < last ? k * width : last;
        memcpy(out + at, &value, width);
    }
    if (__builtin_expect(length > N * width, 0))
        for (k = N; k < (255 + width) / width; k++) {
            size_t at = k * width < last ? k * width : last;
            memcpy(out + at, &value, width);
        }
}

/* A form's way with blocks of many escapes: the items that start before
 * stop, taken one at a time (the conditions of BinRleFast otherwise), and
 * the runs among them counted into *runs. */
typedef int (*TakeItems)(const uint8_t **in, const uint8_t *stop, const uint8_t *inEnd,
                         uint8_t **out, uint8_t *outEnd, size_t *runs);

/* Escapes in span bytes above which they are taken item by item: one in
 * 16 bytes. */
static INLINE int ManyEscapes(size_t escapes, size_t span)
{
    return escapes * 16 > span;
}

static INLINE size_t CountEscapes(const uint64_t *bits, size_t words)
{
    size_t count = 0;
    size_t w;
    for (w = 0; w < words; w++)
        count += (size_t)__builtin_popcountll(bits[w]);
    return count;
}

/* The decoding of every form, over the vector type V its stores take and
 * how the form finds escapes and takes items one by one. Inlined into each
 * form's function, so that V's operations are that form's instructions.
 *
 * An item starts 3 bytes past each escape, and the only FF byte before
 * that which is no escape is a run's count of 255, 2 bytes past it. So
 * from an item's start the next escape is the lowest bit of the bitmap
 * from there on. */
template <class V>
static INLINE int Chain(const uint8_t **inOut, const uint8_t *inEnd, uint8_t **outOut,
                        uint8_t *outEnd, FindEscapes findEscapes, TakeItems takeItems)
{
    const uint8_t *in = *inOut;
    uint8_t *out = *outOut;
    uint8_t *outLimit = outEnd - BIN_FAST_OUT;
    uint64_t bits[BLOCK_IN / 64 + 2];
    /* Where the stores of an empty stretch or of a run of none go, so that
     * they neither branch nor write past the output. */
    uint8_t sink[sizeof(V)];
    /* Whether the last block was taken item by item: the next one then is
     * too, without its bitmap, as long as its runs stay as many. */
    int byItem = 0;
    int ended = 0;

    static_assert(BIN_FAST_IN > PAIR_IN, "a block has at least one byte");
    static_assert(BIN_FAST_OUT >= 128 + 255, "a pair fits the room");

    while ((size_t)(inEnd - in) >= BIN_FAST_IN && out <= outLimit) {
        /* Pairs start in the block's first span bytes; every byte they and
         * the bitmap read is before inEnd. */
        size_t left = (size_t)(inEnd - in) - PAIR_IN;
        size_t span = left < BLOCK_IN ? left : BLOCK_IN;
        size_t at = 0;

        if (!byItem) {
            findEscapes(bits, in, (span - 1) / 64 + 2);
            /* (A short last block is taken as pairs, so that the bits past
             * its span do not count.) */
            byItem = span == BLOCK_IN && ManyEscapes(CountEscapes(bits, BLOCK_IN / 64), span);
        }
        if (byItem) {
            const uint8_t *from = in;
            size_t runs = 0;
            if (takeItems(&in, in + span, inEnd, &out, outEnd, &runs)) {
                ended = 1;
                goto done;
            }
            byItem = ManyEscapes(runs, (size_t)(in - from));
            continue;
        }
        while (at < span && out <= outLimit) {
            size_t word = at / 64;
            uint64_t rest = bits[word] >> (at % 64);
            uint64_t next = bits[word + 1];
            const uint8_t *item;
            size_t escape;
            size_t length;
            size_t count;
            V value;

            /* The next escape in the two words; past them the stretch goes
             * on, and the pair is that stretch alone. */
            escape = Pick(next, (word + 1) * 64 + LowestBit(next | 1ull << 63), (word + 2) * 64);
            escape = Pick(rest, at + LowestBit(rest | 1ull << 63), escape);
            length = escape - at;
            CopyPlaced<V, 128 / sizeof(V)>(Either(length, out, sink), in + at, length);
            out += length;
            if (__builtin_expect((rest | next) == 0, 0)) {
                at = escape;
                continue;
            }
            item = in + escape;
            if (__builtin_expect(item[1] == BIN_RLE_ESCAPE, 0)) {
                in = item + 2;
                ended = 1;
                goto done;
            }
            memset(&value, item[1], sizeof(value));
            count = item[2];
            FillPlaced<V, 128 / sizeof(V)>(Either(count, out, sink), value, count);
            out += count;
            at = escape + 3;
        }
        in += at;
    }
done:
    *inOut = in;
    *outOut = out;
    return ended;
}

/* ---- Item by item, 16 bytes of a literal stretch a step ---- */

/* The item-by-item loop of the SSE2 and word forms, over what differs
 * between them (Step): Literals stores the 16 bytes at in to out and gives
 * the bytes before the first escape among them, 16 for none; Fill writes
 * a run. Not inlined by force: the SSE2 form's function takes it whole
 * (flatten), so that Step's instructions are its own even where SSE2 is
 * not the build's baseline. */
template <class Step>
static inline int ItemByItem(const uint8_t **inOut, const uint8_t *inEnd, uint8_t **outOut,
                             uint8_t *outEnd)
{
    const uint8_t *in = *inOut;
    uint8_t *out = *outOut;
    const uint8_t *inLimit = inEnd - BIN_FAST_IN;
    uint8_t *outLimit = outEnd - BIN_FAST_OUT;
    int ended = 0;

    while (in <= inLimit && out <= outLimit) {
        if (*in != BIN_RLE_ESCAPE) {
            /* A stretch of literals; the bytes from the escape on are
             * written over by the next item. */
            for (;;) {
                size_t n = Step::Literals(in, out);
                in += n;
                out += n;
                if (n < 16 || in > inLimit || out > outLimit)
                    break;
            }
            continue;
        }
        if (in[1] == BIN_RLE_ESCAPE) {
            in += 2;
            ended = 1;
            break;
        }
        if (Step::PREFETCH)
            __builtin_prefetch(in + PREFETCH_AHEAD);
        Step::Fill(out, in[1], in[2]);
        out += in[2];
        in += 3;
    }
    *inOut = in;
    *outOut = out;
    return ended;
}

/* ---- Eight bytes at a time, for any processor ---- */

#define WORD_BYTES 8
#define RUN_STEP 32 /* bytes a run stores per step */

static const uint64_t ALL_ONES = 0x0101010101010101ull;
static const uint64_t ALL_HIGH = 0x8080808080808080ull;

static uint64_t LoadWord(const uint8_t *p)
{
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    return word;
}

static void StoreWord(uint8_t *p, uint64_t word)
{
    memcpy(p, &word, sizeof(word));
}

/* The high bit of every escape byte's lane. Lanes above the first escape
 * may be marked wrongly, the first one never is. */
static uint64_t EscapeLanes(uint64_t word)
{
    uint64_t flipped = ~word;
    return (flipped - ALL_ONES) & ~flipped & ALL_HIGH;
}

/* Bytes before the first escape of the word loaded from p (lanes != 0). */
static size_t BytesBeforeEscape(const uint8_t *p, uint64_t lanes)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)p;
    return (size_t)__builtin_ctzll(lanes) / 8;
#else
    size_t n = 0;

    (void)lanes;
    while (p[n] != BIN_RLE_ESCAPE)
        n++;
    return n;
#endif
}

struct WordStep {
    static const bool PREFETCH = false; /* it paid in the SSE2 form only */

    static inline size_t Literals(const uint8_t *in, uint8_t *out)
    {
        uint64_t first = LoadWord(in);
        uint64_t second = LoadWord(in + WORD_BYTES);
        uint64_t lanes1 = EscapeLanes(first);
        uint64_t lanes2 = EscapeLanes(second);

        StoreWord(out, first);
        StoreWord(out + WORD_BYTES, second);
        if (__builtin_expect((lanes1 | lanes2) == 0, 0))
            return 2 * WORD_BYTES;
        if (lanes1 != 0)
            return BytesBeforeEscape(in, lanes1);
        return WORD_BYTES + BytesBeforeEscape(in + WORD_BYTES, lanes2);
    }

    static inline void Fill(uint8_t *out, uint8_t byte, size_t count)
    {
        uint64_t value = byte * ALL_ONES;
        size_t i;
        for (i = 0; i < count; i += RUN_STEP) {
            StoreWord(out + i, value);
            StoreWord(out + i + WORD_BYTES, value);
            StoreWord(out + i + 2 * WORD_BYTES, value);
            StoreWord(out + i + 3 * WORD_BYTES, value);
        }
    }
};

static int FastWords(const uint8_t **in, const uint8_t *inEnd, uint8_t **out, uint8_t *outEnd)
{
    return ItemByItem<WordStep>(in, inEnd, out, outEnd);
}

/* ---- Sixteen bytes at a time with SSE2 ---- */

#ifdef BIN_HAVE_SSE2

#define SSE2_TARGET __attribute__((target("sse2")))

SSE2_TARGET static inline void Fill16(uint8_t *out, __m128i value)
{
    _mm_storeu_si128((__m128i *)out, value);
}

struct Sse2Step {
    static const bool PREFETCH = true;

    SSE2_TARGET static inline size_t Literals(const uint8_t *in, uint8_t *out)
    {
        __m128i bytes = _mm_loadu_si128((const __m128i *)in);
        unsigned lanes =
            (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8((char)BIN_RLE_ESCAPE)));
        _mm_storeu_si128((__m128i *)out, bytes);
        return lanes != 0 ? (size_t)__builtin_ctz(lanes) : 16;
    }

    /* Stores of 16 bytes, the k-th at 16k or ending at the run's end,
     * whichever is lower: four up to 64 bytes, all sixteen beyond, so that
     * the count decides one branch. */
    SSE2_TARGET static inline void Fill(uint8_t *out, uint8_t byte, size_t count)
    {
        __m128i value = _mm_set1_epi8((char)byte);
        size_t last = (count > 16 ? count : 16) - 16;
        size_t i;
        Fill16(out, value);
        Fill16(out + (last < 16 ? last : 16), value);
        Fill16(out + (last < 32 ? last : 32), value);
        Fill16(out + (last < 48 ? last : 48), value);
        if (count > 64)
            for (i = 64; i < 256; i += 16)
                Fill16(out + (last < i ? last : i), value);
    }
};

__attribute__((target("sse2"), flatten)) static int
FastSse2(const uint8_t **in, const uint8_t *inEnd, uint8_t **out, uint8_t *outEnd)
{
    return ItemByItem<Sse2Step>(in, inEnd, out, outEnd);
}

/* The i686 build runs on processors without SSE2 as well. */
static int HaveSse2(void)
{
#ifdef __x86_64__
    return 1;
#else
    static int known = -1;
    if (known < 0) {
        __builtin_cpu_init();
        known = __builtin_cpu_supports("sse2") ? 1 : 0;
    }
    return known;
#endif
}

#endif /* BIN_HAVE_SSE2 */

/* ---- Sixty-four bytes at a time with AVX-512BW ---- */

#ifdef BIN_HAVE_AVX512

#define AVX512_TARGET __attribute__((target("avx2,avx512f,avx512bw,bmi,bmi2,popcnt")))

/* Stores of 32 bytes: one of 64 could write up to 63 bytes past the
 * output. */
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

AVX512_TARGET static void FindEscapesAvx512(uint64_t *bits, const uint8_t *in, size_t words)
{
    const __m512i escape = _mm512_set1_epi8((char)BIN_RLE_ESCAPE);
    size_t w;

    for (w = 0; w < words; w++) {
        __builtin_prefetch(in + w * 64 + PREFETCH_AHEAD);
        bits[w] = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512((const void *)(in + w * 64)), escape);
    }
}

/* The first count bytes, count from 0 to 64 and beyond (all 64). */
AVX512_TARGET static inline __mmask64 FirstBytes(size_t count)
{
    return (__mmask64)_bzhi_u64(~0ull, (unsigned)(count < 64 ? count : 64));
}

/* The escapes of a block of 64 input bytes are found at once, and the
 * items in it are taken from that mask: the next item's place is a shift
 * and a count of zeros away, not a new comparison. A literal stretch up to
 * the next escape goes out in one store of exactly its bytes (at least
 * one, since a masked store of none can cost an assist of hundreds of
 * cycles where its page has not been touched yet; the next item writes
 * over it). */
AVX512_TARGET __attribute__((noinline)) static int
Avx512Items(const uint8_t **inOut, const uint8_t *stop, const uint8_t *inEnd, uint8_t **outOut,
            uint8_t *outEnd, size_t *runs)
{
    const __m512i escape = _mm512_set1_epi8((char)BIN_RLE_ESCAPE);
    const uint8_t *in = *inOut;
    uint8_t *out = *outOut;
    const uint8_t *inLimit = inEnd - BIN_FAST_IN;
    uint8_t *outLimit = outEnd - BIN_FAST_OUT;
    int ended = 0;

    while (in < stop && in <= inLimit && out <= outLimit) {
        const uint8_t *block = in;
        uint64_t mask = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512((const void *)block), escape);
        __builtin_prefetch(block + PREFETCH_AHEAD);

        /* The items that start inside the block: each reads at most 64
         * bytes past the block's end. */
        for (;;) {
            uint64_t rest = mask >> (size_t)(in - block);
            size_t length;
            size_t count;

            if (rest == 0) {
                /* Literals up to the block's end, and maybe beyond. */
                length = 64 - (size_t)(in - block);
                _mm512_mask_storeu_epi8(out, FirstBytes(length),
                                        _mm512_loadu_si512((const void *)in));
                in += length;
                out += length;
                break;
            }
            length = (size_t)_tzcnt_u64(rest);
            _mm512_mask_storeu_epi8(out, FirstBytes(length > 0 ? length : 1),
                                    _mm512_loadu_si512((const void *)in));
            in += length;
            out += length;

            /* in is at an escape. */
            if (in[1] == BIN_RLE_ESCAPE) {
                in += 2;
                ended = 1;
                goto done;
            }
            {
                /* Stores of 32 bytes, the k-th at 32k or ending at the
                 * run's end, whichever is lower: two up to 64 bytes, all
                 * eight beyond, so that the count decides one branch. A
                 * run of none (which encoders do not write) stores nothing,
                 * or its 32 bytes would pass the output by more than 31.
                 * (Written out rather than FillPlaced: that costs a third
                 * more time on short runs here.) */
                __m256i value = _mm256_set1_epi8((char)in[1]);
                size_t last;
                size_t k;
                count = in[2];
                last = (count > 32 ? count : 32) - 32;
                if (count != 0) {
                    _mm256_storeu_si256((__m256i *)out, value);
                    _mm256_storeu_si256((__m256i *)(out + (last < 32 ? last : 32)), value);
                }
                if (count > 64)
                    for (k = 64; k < 256; k += 32)
                        _mm256_storeu_si256((__m256i *)(out + (last < k ? last : k)), value);
            }
            in += 3;
            out += count;
            ++*runs;
            if (in >= block + 64 || out > outLimit)
                break;
        }
    }
done:
    *inOut = in;
    *outOut = out;
    return ended;
}

AVX512_TARGET static int FastAvx512(const uint8_t **in, const uint8_t *inEnd, uint8_t **out,
                                    uint8_t *outEnd)
{
    return Chain<Bytes32>(in, inEnd, out, outEnd, FindEscapesAvx512, Avx512Items);
}

static int HaveAvx512(void)
{
    static int known = -1;
    if (known < 0) {
        __builtin_cpu_init();
        known = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2") &&
                        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")
                    ? 1
                    : 0;
    }
    return known;
}

#endif /* BIN_HAVE_AVX512 */

int binFastForm = BIN_FAST_WIDEST;

int BinRleFast(const uint8_t **in, const uint8_t *inEnd, uint8_t **out, uint8_t *outEnd)
{
#ifdef BIN_HAVE_AVX512
    if (binFastForm == BIN_FAST_WIDEST && HaveAvx512())
        return FastAvx512(in, inEnd, out, outEnd);
#endif
#ifdef BIN_HAVE_SSE2
    if (binFastForm <= BIN_FAST_SSE2 && HaveSse2())
        return FastSse2(in, inEnd, out, outEnd);
#endif
    return FastWords(in, inEnd, out, outEnd);
}
