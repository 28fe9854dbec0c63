#include "LosslessTransform.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace velquor
{
namespace image
{
namespace details
{

namespace
{

bool exchangesAxes(Transform t)
{
    return t == Transform::Transpose || t == Transform::Transverse || t == Transform::Rot90 ||
           t == Transform::Rot270;
}

// Whether the output's columns (rows) run backwards through the source; the
// partial iMCU at that edge of the source cannot follow them.
bool mirrorsColumns(Transform t)
{
    return t == Transform::FlipH || t == Transform::Rot90 || t == Transform::Rot180 ||
           t == Transform::Transverse;
}

bool mirrorsRows(Transform t)
{
    return t == Transform::FlipV || t == Transform::Rot270 || t == Transform::Rot180 ||
           t == Transform::Transverse;
}

JDIMENSION divRoundUp(JDIMENSION a, JDIMENSION b)
{
    return (a + b - 1) / b;
}

// A one-component image is coded block by block, whatever sampling factors
// its header claims, so its iMCU is one block.
int samplingH(j_decompress_ptr src, int ci)
{
    return src->num_components == 1 ? 1 : src->comp_info[ci].h_samp_factor;
}

int samplingV(j_decompress_ptr src, int ci)
{
    return src->num_components == 1 ? 1 : src->comp_info[ci].v_samp_factor;
}

int sourceMcuWidth(j_decompress_ptr src)
{
    return src->num_components == 1 ? DCTSIZE : src->max_h_samp_factor * DCTSIZE;
}

int sourceMcuHeight(j_decompress_ptr src)
{
    return src->num_components == 1 ? DCTSIZE : src->max_v_samp_factor * DCTSIZE;
}

// The output keeps only whole iMCUs at an edge whose partial iMCU the
// transform would otherwise leave in place, when the output reaches it.
void trimColumns(TransformPlan& plan, JDIMENSION fullWidth)
{
    const JDIMENSION columns = plan.outputWidth / plan.mcuWidth;
    if (columns > 0 && plan.cropColumns + columns == fullWidth / plan.mcuWidth)
        plan.outputWidth = columns * plan.mcuWidth;
}

void trimRows(TransformPlan& plan, JDIMENSION fullHeight)
{
    const JDIMENSION rows = plan.outputHeight / plan.mcuHeight;
    if (rows > 0 && plan.cropRows + rows == fullHeight / plan.mcuHeight)
        plan.outputHeight = rows * plan.mcuHeight;
}

// Blocks of one component's output array. Sized with the header's own
// factors too: the compressor walks whole iMCU rows of them even for a
// one-component image.
void workspaceSize(j_decompress_ptr src, const TransformPlan& plan, int ci, JDIMENSION& columns,
                   JDIMENSION& rows)
{
    const bool transposed = exchangesAxes(plan.transform);
    const jpeg_component_info& comp = src->comp_info[ci];
    const int h = transposed ? samplingV(src, ci) : samplingH(src, ci);
    const int v = transposed ? samplingH(src, ci) : samplingV(src, ci);
    const int realH = transposed ? comp.v_samp_factor : comp.h_samp_factor;
    const int realV = transposed ? comp.h_samp_factor : comp.v_samp_factor;
    const int maxH = transposed ? src->max_v_samp_factor : src->max_h_samp_factor;
    const int maxV = transposed ? src->max_h_samp_factor : src->max_v_samp_factor;
    columns = std::max<JDIMENSION>(divRoundUp(plan.outputWidth, plan.mcuWidth) * h,
                                   divRoundUp(plan.outputWidth, maxH * DCTSIZE) * realH);
    rows = std::max<JDIMENSION>(divRoundUp(plan.outputHeight, plan.mcuHeight) * v,
                                divRoundUp(plan.outputHeight, maxV * DCTSIZE) * realV);
}

// The sign of each coefficient of an output block: a mirror negates the odd
// frequencies along its axis. Indexed by (mirrored columns) + 2 * (mirrored
// rows).
struct BlockSigns
{
    JCOEF sign[4][DCTSIZE2];
    BlockSigns()
    {
        for (int mirror = 0; mirror < 4; ++mirror)
            for (int i = 0; i < DCTSIZE; ++i)
                for (int j = 0; j < DCTSIZE; ++j)
                    sign[mirror][i * DCTSIZE + j] =
                        (((mirror & 1) && (j & 1)) != ((mirror & 2) && (i & 1))) ? -1 : 1;
    }
};

const BlockSigns blockSigns;

template <bool Transposed> inline void copyBlock(const JCOEF* source, JCOEF* target, const JCOEF* sign)
{
    for (int i = 0; i < DCTSIZE; ++i)
        for (int j = 0; j < DCTSIZE; ++j)
            target[i * DCTSIZE + j] = static_cast<JCOEF>(
                (Transposed ? source[j * DCTSIZE + i] : source[i * DCTSIZE + j]) * sign[i * DCTSIZE + j]);
}

// The loop of moveCoefficients, with the transposition fixed so that the
// block copy has no branch per coefficient.
template <bool Transposed>
void moveComponents(j_decompress_ptr src, jvirt_barray_ptr* srcCoefficients, const TransformPlan& plan)
{
    const Transform t = plan.transform;
    const j_common_ptr srcCommon = reinterpret_cast<j_common_ptr>(src);
    const bool columnsMirrored = mirrorsColumns(t);
    const bool rowsMirrored = mirrorsRows(t);
    // Whole iMCUs of the source along each output axis.
    const JDIMENSION fullColumns =
        (Transposed ? src->image_height : src->image_width) / static_cast<JDIMENSION>(plan.mcuWidth);
    const JDIMENSION fullRows =
        (Transposed ? src->image_width : src->image_height) / static_cast<JDIMENSION>(plan.mcuHeight);

    for (int ci = 0; ci < src->num_components; ++ci)
    {
        const jpeg_component_info& srcComp = src->comp_info[ci];
        const int h = Transposed ? samplingV(src, ci) : samplingH(src, ci);
        const int v = Transposed ? samplingH(src, ci) : samplingV(src, ci);
        const JDIMENSION mirrorColumns = fullColumns * h; // blocks that a column mirror moves
        const JDIMENSION mirrorRows = fullRows * v;
        const JDIMENSION offsetX = plan.cropColumns * h;
        const JDIMENSION offsetY = plan.cropRows * v;
        const JDIMENSION usedColumns = divRoundUp(plan.outputWidth * h, plan.mcuWidth);
        const JDIMENSION usedRows = divRoundUp(plan.outputHeight * v, plan.mcuHeight);

        // The source arrays live in memory whole (libjpeg-turbo has no
        // backing store), so row pointers stay valid once fetched.
        const JDIMENSION srcRows = srcComp.height_in_blocks;
        const JDIMENSION srcColumns = srcComp.width_in_blocks;
        JBLOCKROW* srcRow = static_cast<JBLOCKROW*>((*src->mem->alloc_small)(
            srcCommon, JPOOL_IMAGE, sizeof(JBLOCKROW) * std::max<JDIMENSION>(srcRows, 1)));
        for (JDIMENSION r = 0; r < srcRows; ++r)
            srcRow[r] = (*src->mem->access_virt_barray)(srcCommon, srcCoefficients[ci], r, 1, FALSE)[0];

        JDIMENSION outColumns = 0;
        JDIMENSION outRows = 0;
        workspaceSize(src, plan, ci, outColumns, outRows);
        JBLOCKARRAY outBlocks =
            (*src->mem->access_virt_barray)(srcCommon, plan.workspace[ci], 0, outRows, TRUE);
        const JDIMENSION columns = std::min(usedColumns, outColumns);

        // A transposition reads down the source's columns: a band of output
        // rows at a time, so that each source row is read in runs.
        const JDIMENSION band = Transposed ? 8 : 1;
        for (JDIMENSION y0 = 0; y0 < outRows; y0 += band)
        {
            const JDIMENSION y1 = std::min<JDIMENSION>(outRows, y0 + band);
            for (JDIMENSION x = 0; x < outColumns; ++x)
            {
                const JDIMENSION X = x + offsetX;
                const bool flipX = columnsMirrored && X < mirrorColumns;
                const JDIMENSION tx = flipX ? mirrorColumns - 1 - X : X;
                for (JDIMENSION y = y0; y < y1; ++y)
                {
                    JCOEF* target = outBlocks[y][x];
                    // Past the used part: blocks the compressor pads with.
                    if (x >= columns || y >= usedRows)
                    {
                        std::memset(target, 0, sizeof(JBLOCK));
                        continue;
                    }
                    const JDIMENSION Y = y + offsetY;
                    const bool flipY = rowsMirrored && Y < mirrorRows;
                    const JDIMENSION ty = flipY ? mirrorRows - 1 - Y : Y;
                    const JDIMENSION row = Transposed ? tx : ty;
                    const JDIMENSION column = Transposed ? ty : tx;
                    if (row >= srcRows || column >= srcColumns)
                        std::memset(target, 0, sizeof(JBLOCK));
                    else if (!Transposed && !flipX && !flipY)
                        std::memcpy(target, srcRow[row][column], sizeof(JBLOCK));
                    else
                        copyBlock<Transposed>(srcRow[row][column], target,
                                              blockSigns.sign[(flipX ? 1 : 0) + (flipY ? 2 : 0)]);
                }
            }
        }
    }
}

// A crop without a transform: each used block moves up and left within the
// source's arrays, read before it is overwritten. Blocks past the output's
// own are never read by the compressor, so they keep what they hold.
void cropInPlace(j_decompress_ptr src, jvirt_barray_ptr* coefficients, const TransformPlan& plan)
{
    const j_common_ptr srcCommon = reinterpret_cast<j_common_ptr>(src);
    for (int ci = 0; ci < src->num_components; ++ci)
    {
        const jpeg_component_info& comp = src->comp_info[ci];
        const int h = samplingH(src, ci);
        const int v = samplingV(src, ci);
        const JDIMENSION offsetX = plan.cropColumns * h;
        const JDIMENSION offsetY = plan.cropRows * v;
        const JDIMENSION usedColumns = divRoundUp(plan.outputWidth * h, plan.mcuWidth);
        const JDIMENSION usedRows = divRoundUp(plan.outputHeight * v, plan.mcuHeight);
        if (offsetX >= comp.width_in_blocks)
            continue;
        const JDIMENSION columns = std::min(usedColumns, comp.width_in_blocks - offsetX);
        for (JDIMENSION y = 0; y < usedRows && y + offsetY < comp.height_in_blocks; ++y)
        {
            JBLOCKROW target = (*src->mem->access_virt_barray)(srcCommon, coefficients[ci], y, 1, TRUE)[0];
            JBLOCKROW source =
                (*src->mem->access_virt_barray)(srcCommon, coefficients[ci], y + offsetY, 1, FALSE)[0];
            std::memmove(target, source + offsetX, sizeof(JBLOCK) * columns);
        }
    }
}

} // namespace

void planTransform(j_decompress_ptr src, TransformPlan& plan)
{
    const bool transposed = exchangesAxes(plan.transform);
    const JDIMENSION fullWidth = transposed ? src->image_height : src->image_width;
    const JDIMENSION fullHeight = transposed ? src->image_width : src->image_height;
    plan.mcuWidth = transposed ? sourceMcuHeight(src) : sourceMcuWidth(src);
    plan.mcuHeight = transposed ? sourceMcuWidth(src) : sourceMcuHeight(src);

    plan.outputWidth = fullWidth;
    plan.outputHeight = fullHeight;
    plan.cropColumns = 0;
    plan.cropRows = 0;
    if (plan.crop)
    {
        // Written so that no unsigned sum can wrap.
        if (plan.cropWidth == 0 || plan.cropHeight == 0 || plan.cropX >= fullWidth ||
            plan.cropY >= fullHeight || plan.cropWidth > fullWidth - plan.cropX ||
            plan.cropHeight > fullHeight - plan.cropY)
            ERREXIT(src, JERR_BAD_CROP_SPEC);
        plan.cropColumns = plan.cropX / plan.mcuWidth;
        plan.cropRows = plan.cropY / plan.mcuHeight;
        plan.outputWidth = plan.cropWidth + plan.cropX % plan.mcuWidth;
        plan.outputHeight = plan.cropHeight + plan.cropY % plan.mcuHeight;
    }
    if (mirrorsColumns(plan.transform))
        trimColumns(plan, fullWidth);
    if (mirrorsRows(plan.transform))
        trimRows(plan, fullHeight);

    // A crop alone moves blocks towards the origin only: it runs in the
    // source's own arrays.
    plan.workspace = nullptr;
    if (plan.transform == Transform::None)
        return;
    plan.workspace = static_cast<jvirt_barray_ptr*>((*src->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(src), JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * src->num_components));
    for (int ci = 0; ci < src->num_components; ++ci)
    {
        JDIMENSION columns = 0;
        JDIMENSION rows = 0;
        workspaceSize(src, plan, ci, columns, rows);
        // Accessed whole at once when filled.
        plan.workspace[ci] = (*src->mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(src),
                                                              JPOOL_IMAGE, FALSE, columns, rows, rows);
    }
}

jvirt_barray_ptr* adjustDestination(j_decompress_ptr src, j_compress_ptr dst,
                                    jvirt_barray_ptr* srcCoefficients, const TransformPlan& plan)
{
    dst->image_width = plan.outputWidth;
    dst->image_height = plan.outputHeight;
    if (exchangesAxes(plan.transform))
    {
        for (int ci = 0; ci < dst->num_components; ++ci)
            std::swap(dst->comp_info[ci].h_samp_factor, dst->comp_info[ci].v_samp_factor);
        // Each block is transposed, so its quantisation table must be too.
        for (JQUANT_TBL* table : dst->quant_tbl_ptrs)
        {
            if (table == nullptr)
                continue;
            for (int i = 0; i < DCTSIZE; ++i)
                for (int j = 0; j < i; ++j)
                    std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
        }
    }
    return plan.workspace != nullptr ? plan.workspace : srcCoefficients;
}

void moveCoefficients(j_decompress_ptr src, j_compress_ptr, jvirt_barray_ptr* srcCoefficients,
                      const TransformPlan& plan)
{
    if (plan.workspace == nullptr)
        cropInPlace(src, srcCoefficients, plan);
    else if (exchangesAxes(plan.transform))
        moveComponents<true>(src, srcCoefficients, plan);
    else
        moveComponents<false>(src, srcCoefficients, plan);
}

} // namespace details
} // namespace image
} // namespace velquor
