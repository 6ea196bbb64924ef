// A movie picture's colours as libswscale converts them to RGBA: the matrix and range its frame
// is tagged with, and the converter's flags for its pixel format.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

// The matrix libswscale converts a picture's colours with: the one its frame is tagged with,
// where libswscale has it; else (untagged, or a matrix it lacks) its default, BT.601, as the ffmpeg
// tool converts.
int ConversionMatrix(AVColorSpace tag);
// The J formats (JPEG pictures come in them) are the plain ones in full range. The converter is
// given the plain format and the range apart: given a J format, it keeps the plain one in its
// place, and its cache then takes it for another and makes it afresh for every picture.
AVPixelFormat PlainFormat(int format);
// Whether a picture's levels span 0-255: as its frame is tagged; untagged, as its pixel format
// says (the J formats are full range).
bool FullRange(const AVFrame* frame);
// The converter's flags for pictures of this format. libswscale averages RGB input over pixel
// pairs unless told to take every pixel's colour: the last pair of an odd row then takes in a
// pixel past the row, and a picture scaled smaller gets a last column of another colour. Other
// formats keep the plain flags, as the ffmpeg tool converts them.
int ConversionFlags(int format);
// Sets the converter to the frame's matrix and range, the rest of its set-up kept (it sets its
// tables up again only when they change).
void ConvertAsTagged(SwsContext* scaler, const AVFrame* frame);
