#pragma once

#include <QString>
#include <optional>

namespace tw {

class RegularFile;

// A HEIF file's declared sizes ('ispe') can lie about the images it codes: the decoder allocates
// what the coded stream says. This reads the file's item boxes, before anything is decoded, and
// says why the file is refused: a coded image (an HEVC parameter set, an AV1 sequence header)
// larger than its declared size or than `maxBytes` at three bytes a pixel, a grid or overlay
// whose canvas differs from its declared size or exceeds `maxBytes`, a grid whose tiles do not
// tile it, or boxes that cannot be read. Nothing when every image is within bounds.
std::optional<QString> heifRefusal(const RegularFile& file, qint64 maxBytes);

}  // namespace tw
