/*
 * Computes where a glow label's text sits: while glowing, the text moves in by GlowMargin from
 * each side it is aligned to.
 */
#include "wizard/controls/GlowLabel.h"

namespace qov::wizard {

bool IsGlowing(bool glow, int glowSize) { return glow && glowSize > 0; }

// For sizes of 0 or more, (glowSize + 1) / 2 is half rounded up: 5 gives 4, and 4 gives 3.
int GlowMargin(int glowSize) { return (glowSize + 1) / 2 + 1; }

TGlowOffset GlowTextOffset(bool glow, int glowSize, TGlowAlign align, TGlowLayout layout) {
  TGlowOffset offset;
  if (!IsGlowing(glow, glowSize)) return offset;
  const int m = GlowMargin(glowSize);
  if (align == TGlowAlign::Left) offset.Left = m;
  if (align == TGlowAlign::Right) offset.Right = m;
  if (layout == TGlowLayout::Top) offset.Top = m;
  if (layout == TGlowLayout::Bottom) offset.Bottom = m;
  return offset;
}

}  // namespace qov::wizard
