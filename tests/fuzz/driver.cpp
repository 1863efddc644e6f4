// The libFuzzer entry of one target; the build names the target's function in SOVRI_FUZZ_ENTRY.

#include "FuzzTarget.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

void SOVRI_FUZZ_ENTRY(QByteArrayView input);

namespace {

// Warnings about malformed input would drown libFuzzer's own output; a fatal message still aborts.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    (void)argc;
    static int count = 1;
    static char* arguments[] = {(*argv)[0], nullptr};
    qInstallMessageHandler(quiet);
    // Lives as long as the process: the network targets need an event loop.
    new QCoreApplication(count, arguments);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SOVRI_FUZZ_ENTRY(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
