// A movie picture's colours as libswscale converts them (see movie_colour_internal.h).
#include "input_audio/movie_colour_internal.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

// Both BT470BG and SMPTE170M map to BT.601. Untagged streams and any matrix not listed fall to
// SWS_CS_DEFAULT.
int ConversionMatrix(AVColorSpace tag)
{
    switch (tag) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        // libswscale has the constant-luminance matrix only as the non-constant one.
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        default: return SWS_CS_DEFAULT;
    }
}

// Any format that is not one of the five J formats is returned unchanged, only cast.
AVPixelFormat PlainFormat(int format)
{
    switch (format) {
        case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: return AV_PIX_FMT_YUV411P;
        default: return static_cast<AVPixelFormat>(format);
    }
}

bool FullRange(const AVFrame* frame)
{
    // An explicit range tag decides, JPEG range meaning full. Untagged, a format is full range
    // exactly when PlainFormat maps it elsewhere, that is, when it is a J format.
    if (frame->color_range != AVCOL_RANGE_UNSPECIFIED) return frame->color_range == AVCOL_RANGE_JPEG;
    return PlainFormat(frame->format) != frame->format;
}

int ConversionFlags(int format)
{
    // A format libavutil does not know yields no descriptor and is treated as not RGB, so it gets
    // only SWS_BILINEAR.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    const bool rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
    return SWS_BILINEAR | (rgb ? SWS_FULL_CHR_H_INP : 0);
}

void ConvertAsTagged(SwsContext* scaler, const AVFrame* frame)
{
    // The current details are read first so that the output table, output range, brightness,
    // contrast and saturation pass back unchanged. When the converter cannot report them, it is
    // left as it is.
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) < 0) {
        return;
    }
    // Only the input coefficients and the input range are replaced: 1 for full range, 0 for
    // limited.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(ConversionMatrix(frame->colorspace)), FullRange(frame) ? 1 : 0,
                             table, dstRange, brightness, contrast, saturation);
}
