#include "ErrorManager.h"

#include <ostream>

#include "velquor/ZqLog.h"

namespace velquor
{
namespace image
{
namespace details
{

namespace
{

// Warnings and errors alike go to the SDK's warning channel, never to stderr.
void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    zq_log_warning.print_record_header(*zq_log_warning.stream)
        << "[JpegWorker] libjpeg: " << text << std::endl;
}

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    jumpToGuard(*reinterpret_cast<ErrorManager*>(cinfo->err));
}

} // namespace

void installErrorManager(ErrorManager& manager)
{
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = errorExit;
    manager.pub.output_message = outputMessage;
}

void jumpToGuard(ErrorManager& manager)
{
    if (manager.target == nullptr)
        std::terminate(); // the library failed outside any guard: a bug here
    std::longjmp(*manager.target, 1);
}

} // namespace details
} // namespace image
} // namespace velquor
