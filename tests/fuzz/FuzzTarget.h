#pragma once

// The frame every fuzz target shares. A target is one function over the input bytes:
//   SOVRI_FUZZ_TARGET(name) { ... }
// defined in any *Targets.cpp of this folder; the build makes it the program fuzz_<name>, whose seeds
// are tests/fuzz/corpus/<name>/. A broken property aborts, which libFuzzer keeps as a crash.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace sovri::fuzz {

[[noreturn]] void fail(const char* property, const char* file, int line);

// The input as UTF-8 (malformed sequences read as U+FFFD, as QString::fromUtf8 reads a file).
QString utf8Text(QByteArrayView input);
// The input as raw UTF-16 units in host order: any sequence, lone surrogates included. An odd
// last byte is dropped.
QString utf16Text(QByteArrayView input);
// Whether every surrogate in the text is half of a pair.
bool isWellFormed(const QString& text);

}  // namespace sovri::fuzz

#define SOVRI_FUZZ_CHECK(condition) \
    ((condition) ? void() : ::sovri::fuzz::fail(#condition, __FILE__, __LINE__))

#define SOVRI_FUZZ_TARGET(name) void sovriFuzz_##name([[maybe_unused]] QByteArrayView input)
