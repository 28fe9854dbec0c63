// Command-line driver for jpeg_prepare_vs_jpegtran.sh.
//   jpeg_prepare prepare <in.jpg> <out.jpg>   ApplyTransform with the automatic
//                                             crop and a rotation by 90
//   jpeg_prepare crop <in.jpg>                the automatic crop of the upright
//                                             photo as "WxH+X+Y"

#include <cstdio>
#include <iostream>
#include <string>

#include "velquor/FakeStream.h"
#include "velquor/ZqFOpen.h"
#include "velquor/ZqLog.h"
#include "velquor/instagramcommunity/scheduling/ImageTransform.h"

using velquor::instagramcommunity::ImageTransform;
using velquor::instagramcommunity::ImageTransformWorker;
using velquor::instagramcommunity::PublicationType;

int main(int argc, char** argv)
{
    // The output of "crop" is read by the script.
    velquor::zq_log_info.stream = &velquor::fake_stream;
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc < 3 || (command != "prepare" && command != "crop") || (command == "prepare" && argc < 4))
    {
        std::cerr << "usage: jpeg_prepare prepare <in.jpg> <out.jpg> | crop <in.jpg>\n";
        return 2;
    }
    const std::vector<unsigned char> jpeg =
        velquor::readWholeFile(velquor::zq_fopen(std::string(argv[2]), "rb").get());
    if (command == "crop")
    {
        const auto crop = ImageTransformWorker::AutoTransform(jpeg);
        std::cout << crop->cropWidth() << "x" << crop->cropHeight() << "+" << crop->cropXOffset() << "+"
                  << crop->cropYOffset() << "\n";
        return crop->cropEnabled() ? 0 : 1;
    }
    const std::vector<unsigned char> result = ImageTransformWorker::ApplyTransform(
        jpeg, ImageTransform::createCropAuto(90), PublicationType::FeedPhoto);
    if (result.empty())
        return 1;
    const velquor::zq_file_ptr out = velquor::zq_fopen(std::string(argv[3]), "wb");
    return velquor::writeFile(result, out.get()) ? 0 : 1;
}
