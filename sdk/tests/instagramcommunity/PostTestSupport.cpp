/*
 * Supplies the fixed inputs of the scheduled-post tests, none of which depend on the clock, a file
 * on disk or an engine. Times are offsets from one midnight, photos are encoded in memory, and a
 * record is built from parameters first and given its status afterwards.
 */
#include "PostTestSupport.h"

#include <velquor/image/Image.h>
#include <velquor/image/JpegWorker.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

PostTime at(int hour, int minute, int second)
{
    // 2026-03-01T00:00:00Z
    const std::chrono::seconds day(1772323200);
    return PostTime(day + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                    std::chrono::seconds(second));
}

std::vector<unsigned char> grayJpeg(int width, int height)
{
    // One byte per pixel and rows without padding, so the buffer is exactly width times height.
    // The cast comes before the multiplication, which is therefore done in size_t and not in int.
    const image::Image picture(std::vector<unsigned char>(static_cast<std::size_t>(width) * height, 128),
                               width, height, width, 1);
    image::JpegWorker worker;
    return worker.EncodeJpeg(picture, 75);
}

boost::shared_ptr<PostImpl> post(PostStatus status, PostTime postingTime, PostTime tryPostingTill, int count,
                                 PostType type)
{
    PostParameters parameters;
    parameters.type = type;
    parameters.postingTime = postingTime;
    parameters.tryPostingTill = tryPostingTill;
    parameters.publications.resize(static_cast<std::size_t>(count));
    const boost::shared_ptr<PostImpl> record = PostImpl::Create(nullptr, nullptr, parameters);
    record->SetStatus(status, false);
    return record;
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
