#pragma once

// Lossless JPEG transforms on DCT coefficients: flips, rotations by quarter
// turns, transposition and crop, always trimming the partial iMCUs at an edge
// that a flip or rotation would have to move. Used in three steps around
// libjpeg's coefficient transcoding:
//   planTransform        after jpeg_read_header, before jpeg_read_coefficients
//   adjustDestination    after jpeg_copy_critical_parameters
//   moveCoefficients     after jpeg_write_coefficients
// Errors (an invalid crop, exhausted memory) leave through the library's
// error exit.

#include <cstdint>

#include <jpeglib.h>

namespace velquor
{
namespace image
{
namespace details
{

enum class Transform
{
    None,
    FlipH,
    FlipV,
    Transpose,
    Transverse,
    Rot90,
    Rot180,
    Rot270,
};

struct TransformPlan
{
    Transform transform = Transform::None;
    bool crop = false;
    std::uint32_t cropX = 0;
    std::uint32_t cropY = 0;
    std::uint32_t cropWidth = 0;
    std::uint32_t cropHeight = 0;

    // Filled by planTransform.
    JDIMENSION outputWidth = 0;
    JDIMENSION outputHeight = 0;
    JDIMENSION cropColumns = 0; // crop offset in whole iMCUs of the output
    JDIMENSION cropRows = 0;
    int mcuWidth = 0; // iMCU size of the output, in pixels
    int mcuHeight = 0;
    // The output arrays, in the source's image pool; none for a crop alone,
    // which moves the blocks within the source's arrays.
    jvirt_barray_ptr* workspace = nullptr;
};

// Checks the crop against the transformed image (a side of 0, an offset at or
// past the edge, or a crop passing the edge is refused), works out the output
// size and asks the source's memory manager for the output arrays.
void planTransform(j_decompress_ptr src, TransformPlan& plan);

// Sets the output's dimensions, and for the transforms that exchange the
// axes its sampling factors and quantisation tables. Returns the arrays that
// jpeg_write_coefficients must be given.
jvirt_barray_ptr* adjustDestination(j_decompress_ptr src, j_compress_ptr dst,
                                    jvirt_barray_ptr* srcCoefficients, const TransformPlan& plan);

// Fills the output arrays from the source's coefficients.
void moveCoefficients(j_decompress_ptr src, j_compress_ptr dst, jvirt_barray_ptr* srcCoefficients,
                      const TransformPlan& plan);

} // namespace details
} // namespace image
} // namespace velquor
