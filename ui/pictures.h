#pragma once

#include <QIcon>
#include <QImage>

namespace sembrik {

// The program's own icon: a film clapperboard, 16 x 16, 16 colours.
QIcon clapperboardIcon();

// The browse button's open-folder glyph, with its own image for the disabled button.
QIcon openFolderGlyph();

// The disabled look of a glyph: its dark parts in grey over a white copy one pixel down and
// to the right; transparent stays transparent.
QImage disabledImage(const QImage& glyph);

}  // namespace sembrik
