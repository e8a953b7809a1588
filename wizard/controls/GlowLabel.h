#pragma once
// The glow of TGlowLabel: a glowing label keeps a margin of Ceil(GlowSize / 2) + 1 pixels on
// each side for the glow, and its text moves in by that margin from the sides it is aligned to.
// The glow itself is drawn only on glass, which this platform has not: the text is drawn plain.

namespace qov::wizard {

// Glow True and GlowSize above 0.
bool IsGlowing(bool glow, int glowSize);
// Ceil(glowSize / 2) + 1.
int GlowMargin(int glowSize);

// Where the text moves: right by the margin for left alignment, left for right alignment, not
// for centred text; down for top layout, up for bottom layout, not for centred layout.
struct TGlowOffset {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // the margins the text keeps from each side
  bool operator==(const TGlowOffset&) const = default;
};
enum class TGlowAlign { Left, Center, Right };
enum class TGlowLayout { Top, Center, Bottom };
TGlowOffset GlowTextOffset(bool glow, int glowSize, TGlowAlign align, TGlowLayout layout);

}  // namespace qov::wizard
