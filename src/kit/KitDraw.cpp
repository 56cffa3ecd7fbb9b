/*
 * Paints the kit's keys and segmented selectors, and builds the icon paths and caption fonts they
 * need. The button and selector painters take a finish, a state and an accent, lay down a body
 * first, then ask keyInk for an ink that reads on that body, and finally add the lamp, icon or
 * caption over it. Bodies are stacks of translucent rounded fills and strokes from the paint
 * helpers, so the order of the calls decides the look. Nothing is kept between calls except the
 * constant ink table; each painter leaves its last colour and font set on the Graphics it was
 * given.
 */
#include "kit/KitDraw.h"

#include <cmath>

namespace teskkit
{
    namespace
    {
        juce::Colour argb (juce::uint32 v) { return juce::Colour (v); }
        const juce::Colour white = juce::Colours::white;
        const juce::Colour black = juce::Colours::black;
        float clampf (float v, float lo, float hi) { return juce::jlimit (lo, hi, v); }
    }

    //==============================================================================
    juce::Font KitFonts::get (bool isBold, float height, float kerning) const
    {
        // A loaded typeface carries its own weight, so the bold style flag is applied only to the
        // fallback font.
        const auto& face = isBold ? bold : regular;
        juce::Font font = face != nullptr ? juce::Font (face).withHeight (height)
                                          : juce::Font (height, isBold ? juce::Font::bold : juce::Font::plain);
        // A non-finite kerning would poison every glyph position.
        if (kerning != 0.0f && std::isfinite (kerning))
            font = font.withExtraKerningFactor (kerning);
        return font;
    }

    // Painters pick entries by position, for example 0 for light text, 2 for disabled text and 7
    // for dark text on a lit key, so reordering this list recolours them without a compile error.
    // Values are alpha, red, green, blue: 0x24ffffff is white at 36/255, about 14 percent.
    Inks::Inks()
        : colours { argb (0xfff4f4f5), argb (0xffa7a9b0), argb (0xff6c6e76), argb (0xff0c0d0f),
                    argb (0xff1b1c20), argb (0xff2a2c31), argb (0x24ffffff), argb (0xff0b0b0d) }
    {
    }

    const Inks& inks()
    {
        // Built on the first call and alive until the program ends, so the returned reference can
        // be held.
        static const Inks table;
        return table;
    }

    void TextItem::draw (juce::Graphics& g) const
    {
        g.setFont (font);
        if (halo)
        {
            g.setColour (haloInk);
            // The text is repeated one unit to each side, above and below, with a further copy 1.6
            // below that makes the halo heavier at the bottom.
            static constexpr float offsets[5][2] = { { 0, 1 }, { 1, 0 }, { -1, 0 }, { 0, -1 }, { 0, 1.6f } };
            for (const auto& o : offsets)
                g.drawText (text, area.translated (o[0], o[1]), justification, false);
        }
        // The ink goes on last so that the halo copies stay behind the glyphs.
        g.setColour (ink);
        g.drawText (text, area, justification, false);
    }

    //==============================================================================
    namespace paint
    {
        juce::Rectangle<float> inset (juce::Rectangle<float> r, float by)
        {
            // Position moves in by the full amount even when the size bottoms out at zero: a width
            // of 4 inset by 3 gives width 0 at x + 3. The fills and outline below skip such empty
            // results.
            return { r.getX() + by, r.getY() + by, juce::jmax (r.getWidth() - 2 * by, 0.0f),
                     juce::jmax (r.getHeight() - 2 * by, 0.0f) };
        }

        juce::Rectangle<float> grown (juce::Rectangle<float> r, float by)
        {
            // The clamp matters when a negative amount shrinks the rectangle past nothing.
            return { r.getX() - by, r.getY() - by, juce::jmax (r.getWidth() + 2 * by, 0.0f),
                     juce::jmax (r.getHeight() + 2 * by, 0.0f) };
        }

        float deviceScale (juce::Graphics& g)
        {
            // The finite check has to come first, because jmax compares and would pass a NaN
            // straight through. The floor of 0.25 keeps the division in snap away from zero.
            return juce::jmax (finiteOr (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f), 0.25f);
        }

        // Rounds to the nearest physical pixel and converts back to logical units: 10.3 at scale 2
        // becomes 20.6, then 21, then 10.5.
        float snap (float v, float scale) { return std::round (v * scale) / scale; }

        void fillVertical (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour top,
                           juce::Colour bottom)
        {
            // Besides saving work, this keeps a zero height from giving the gradient two identical
            // end points.
            if (r.getWidth() <= 0 || r.getHeight() <= 0)
                return;
            // Both end points share x = 0, so the colour changes with y alone, whatever the
            // rectangle's x.
            g.setGradientFill (juce::ColourGradient (top, 0, r.getY(), bottom, 0, r.getBottom(), false));
            g.fillRoundedRectangle (r, juce::jmax (radius, 0.0f));
        }

        void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour c)
        {
            if (r.getWidth() <= 0 || r.getHeight() <= 0)
                return;
            g.setColour (c);
            g.fillRoundedRectangle (r, juce::jmax (radius, 0.0f));
        }

        void outline (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour c, float thickness)
        {
            if (r.getWidth() <= 0 || r.getHeight() <= 0)
                return;
            g.setColour (c);
            // The stroke is centred on the edge of r, half inside and half outside. Callers
            // therefore inset by 0.5 for a 1 unit line that should stay within the body.
            g.drawRoundedRectangle (r, juce::jmax (radius, 0.0f), thickness);
        }

        void highlightLine (juce::Graphics& g, juce::Rectangle<float> body, float radius, juce::Colour c)
        {
            // The strip spans just the straight part of the top edge. A body 20 wide with radius
            // 10 has none left, so nothing is drawn.
            const float x0 = body.getX() + radius, x1 = body.getRight() - radius;
            if (x1 <= x0)
                return;
            g.setColour (c);
            // Sits one unit down, clear of a 1 unit outline on the body's edge: for y = 10 the
            // outline covers 10 to 11 and the strip 11 to 12. The floor keeps it on a whole
            // logical unit when a pressed key is shifted by 0.5.
            g.fillRect (juce::Rectangle<float> (x0, std::floor (body.getY() + 1), x1 - x0, 1.0f));
        }
    }

    using namespace paint;

    //==============================================================================
    void Draw::text (juce::Graphics& g, const KitFonts& fonts, const juce::String& s, juce::Rectangle<float> area,
                     juce::Colour ink, float size)
    {
        // Upper-casing happens before the font is chosen because the fit must be measured on the
        // text that is drawn.
        const auto drawLine = [&] (const juce::String& line, juce::Rectangle<float> box, float lineSize) {
            const auto upper = line.toUpperCase();
            g.setFont (captionFont (fonts, upper, box.getWidth(), lineSize));
            g.setColour (ink);
            g.drawText (upper, box, juce::Justification::centred, false);
        };

        // Each break puts the line before it just above the middle of what is left and the
        // rest, 0.92 times smaller, just below it. One pass: every line is copied once.
        auto start = s.getCharPointer();
        for (;;)
        {
            auto end = start;
            // The end test comes before the character is read. Stepping the character pointer
            // moves by whole characters, so multi-byte text is not split.
            while (! end.isEmpty() && *end != '\n')
                ++end;
            if (end.isEmpty())
            {
                // Text with no line break arrives here on the first pass and gets the whole area
                // at full size.
                drawLine (juce::String (start), area, size);
                return;
            }

            // The reduction carries over to the following lines. With y = 0, height 40 and size
            // 10, "A\nB" gives size 9.2 and line height 11.2: A fills 8.8 to 20 and B fills 20 to
            // 31.2, also at 9.2.
            size *= 0.92f;
            const float lh = size + 2;
            const float midY = area.getY() + area.getHeight() / 2;
            drawLine (juce::String (start, end), { area.getX(), midY - lh, area.getWidth(), lh }, size);
            area = { area.getX(), midY, area.getWidth(), lh };
            // Steps over the break itself. A trailing break leaves an empty last line, which still
            // keeps the line before it above the middle.
            start = end + 1;
        }
    }

    juce::Font Draw::captionFont (const KitFonts& fonts, const juce::String& upper, float areaWidth, float size)
    {
        // The first try uses wide letter spacing; the shrunken font below uses tighter spacing,
        // which gains a little more room.
        auto font = fonts.get (true, size, 0.14f);
        const float width = font.getStringWidthFloat (upper);
        const float room = areaWidth - 8;
        // With areaWidth 48 the room is 40, so text measuring 50 takes size 10 down to 8. Text
        // measuring 80 would ask for 0.5 but stops at 0.72, size 7.2, and may still be wider than
        // the room. A negative room also ends at 0.72, and empty text skips the division.
        if (width > 0 && width > room)
            font = fonts.get (true, size * juce::jmax (room / width, 0.72f), 0.1f);
        return font;
    }

    // A height of 24 gives 10.08. Below about 21.4 the size rests at 9, above about 28.6 at 12.
    float Draw::captionSize (float h) { return clampf (0.42f * h, 9.0f, 12.0f); }

    juce::Colour Draw::accentOnWhite (juce::Colour c)
    {
        // Each darker step scales the channels by 1 / 1.25 = 0.8, so white goes from brightness 1
        // to 0.8, 0.64 and 0.51 and stops after three steps. The limit of six bounds the loop, and
        // dark accents come back unchanged.
        for (int i = 0; i < 6 && c.getPerceivedBrightness() > 0.55f; ++i)
            c = c.darker (0.25f);
        return c;
    }

    juce::Colour Draw::keyInk (Finish finish, bool on, const State& state, juce::Colour accent)
    {
        const auto& k = inks();
        // On finishes whose lit body is the accent itself, this picks dark ink for light accents
        // and white for the others.
        const bool bright = accent.getPerceivedBrightness() > 0.62f;
        // Pearl is settled here because its unlit body is light and needs dark ink. The other
        // finishes share the light inks further down.
        switch (finish)
        {
            case pearl:
                if (state.disabled) return argb (0xff24262c).withAlpha (0.45f);
                if (on) return bright ? argb (0xff15171b) : white;
                return argb (0xff24262c);
            case graphite:
            case matte:
            case smoke:
            case glass:
            case pearlGlass:
            default:
                break;
        }
        // Tested before the lit case, so a key that is both disabled and on shows the disabled
        // ink.
        if (state.disabled)
            return k[2];
        if (on)
        {
            switch (finish)
            {
                // A lit graphite key turns nearly white, hence the dark ink whatever the accent.
                case graphite: return k[7];
                case matte: return bright ? k[7] : white;
                // The lit smoke body is just a faint accent tint over dark, so the accent is mixed
                // a quarter of the way to white to stand out.
                case smoke: return accent.interpolatedWith (white, 0.25f);
                case glass: return white;
                // keyBody draws this lit key as an unlit pearl one, so the accent shows in the ink
                // and must be dark enough for a light surface.
                case pearlGlass: return accentOnWhite (accent);
                default: return k[0];
            }
        }
        if (state.over)
            return k[0];
        return k[0].withAlpha ((finish == glass || finish == pearlGlass) ? 0.92f : 0.86f);
    }

    // At height 24 graphite gives 5.28, capped to 5, smoke 6.72, capped to 6, and the default 7.2,
    // capped to 7. Matte has no cap and stays a full pill at half the height.
    float Draw::cornerRadius (Finish finish, float h)
    {
        switch (finish)
        {
            case matte: return 0.5f * h;
            case graphite: return juce::jmin (0.22f * h, 5.0f);
            case smoke: return juce::jmin (0.28f * h, 6.0f);
            default: return juce::jmin (0.3f * h, 7.0f);
        }
    }

    // Paints up to 2 units outside b when lit, so the caller's area needs a margin within the
    // clip. The factor a multiplies each layer's alpha, which fades the whole stack for a disabled
    // key.
    void Draw::glassBody (juce::Graphics& g, juce::Rectangle<float> b, float r, bool on, const State& state,
                          juce::Colour accent, float a)
    {
        if (on)
            fillRounded (g, grown (b, 2), r + 2, accent.withAlpha (0.22f * a));
        // A dark film under a white one makes the glass. Hovering thins the dark and thickens the
        // white, so the key brightens.
        fillRounded (g, b, r, black.withAlpha ((state.over ? 0.16f : 0.22f) * a));
        fillRounded (g, b, r, white.withAlpha ((state.over ? 0.18f : 0.12f) * a));
        if (on)
            fillRounded (g, b, r, accent.withAlpha (0.42f * a));

        // Half of the 1.2 stroke below, which keeps the rim inside the body.
        const auto edge = inset (b, 0.6f);
        // The rim needs a gradient, while outline takes a single colour, so the empty check is
        // repeated here.
        if (edge.getHeight() > 0 && edge.getWidth() > 0)
        {
            g.setGradientFill (juce::ColourGradient (white.withAlpha ((on ? 0.85f : 0.55f) * a), 0, edge.getY(),
                                                     white.withAlpha ((on ? 0.40f : 0.16f) * a), 0, edge.getBottom(),
                                                     false));
            g.drawRoundedRectangle (edge, juce::jmax (r, 0.0f), 1.2f);
        }
        // The radius grows with the rectangle so that this dark line stays concentric with the
        // body.
        outline (g, grown (b, 0.5f), r + 0.5f, black.withAlpha (0.30f * a), 1.0f);
    }

    void Draw::pearlBody (juce::Graphics& g, juce::Rectangle<float> b, float r, bool on, const State& state,
                          juce::Colour accent, float a)
    {
        // The shadow is half a unit wider on each side and reaches 2 units below the body; the
        // fills that follow cover the rest of it.
        fillRounded (g, { b.getX() - 0.5f, b.getY() + 1, b.getWidth() + 1, b.getHeight() + 1 }, r,
                     black.withAlpha (0.35f * a));
        float highlight;
        if (on)
        {
            // Must follow the shadow and precede the body, so that just the ring outside b remains
            // visible as a glow.
            fillRounded (g, grown (b, 2.5f), r + 2.5f, accent.withAlpha (0.30f * a));
            fillVertical (g, b, r, accent.brighter (0.15f).withMultipliedAlpha (a),
                          accent.darker (0.12f).withMultipliedAlpha (a));
            highlight = 0.45f;
        }
        else
        {
            fillVertical (g, b, r, (state.over ? white : argb (0xfffbfbfc)).withMultipliedAlpha (a),
                          (state.over ? argb (0xffe9ebef) : argb (0xffdfe2e7)).withMultipliedAlpha (a));
            highlight = 0.95f;
        }
        highlightLine (g, b, r, white.withAlpha (highlight * a));
        outline (g, inset (b, 0.5f), r, (on ? accent.darker (0.3f) : argb (0xffaeb2bb)).withMultipliedAlpha (a), 1.0f);
    }

    void Draw::keyBody (juce::Graphics& g, Finish finish, juce::Rectangle<float> area, bool on, const State& state,
                        juce::Colour accent)
    {
        const float scale = deviceScale (g);
        // Snapping to device pixels keeps the edges crisp at fractional scales. Negative sizes
        // become zero first, and the helpers then skip the empty body.
        juce::Rectangle<float> b (snap (area.getX(), scale), snap (area.getY(), scale),
                                  snap (juce::jmax (area.getWidth(), 0.0f), scale),
                                  snap (juce::jmax (area.getHeight(), 0.0f), scale));
        // Applied after snapping, otherwise rounding could swallow or double the half unit of
        // press travel.
        if (state.down)
            b = b.translated (0, 0.5f);
        const float r = cornerRadius (finish, b.getHeight());
        const float a = state.disabled ? 0.45f : 1.0f;

        switch (finish)
        {
            case graphite:
            {
                fillRounded (g, b.translated (0, 1), r, black.withAlpha (0.5f * a));
                juce::Colour top, bottom;
                // Lit wins over hover, so a lit graphite key looks the same with the pointer over
                // it.
                if (on) { top = argb (0xfff2f3f5); bottom = argb (0xffc9cbd0); }
                else if (state.over) { top = argb (0xff34363c); bottom = argb (0xff1f2024); }
                else { top = argb (0xff2b2d32); bottom = argb (0xff18191c); }
                fillVertical (g, b, r, top.withMultipliedAlpha (a), bottom.withMultipliedAlpha (a));
                highlightLine (g, b, r, (on ? white : white.withAlpha (0.13f)).withMultipliedAlpha (a));
                outline (g, inset (b, 0.5f), r, black.withAlpha (0.6f * a), 1.0f);
                break;
            }
            case matte:
            {
                fillRounded (g, { b.getX() - 0.5f, b.getY() + 1, b.getWidth() + 1, b.getHeight() + 1 }, r,
                             black.withAlpha (0.35f * a));
                const auto body = on ? accent : (state.over ? argb (0xff2b2c31) : argb (0xff202125));
                fillRounded (g, b, r, body.withMultipliedAlpha (a));
                // Unlit matte is close to black, and this faint light edge sets it off from a dark
                // background. The accent fill needs none.
                if (! on)
                    outline (g, inset (b, 0.5f), r, white.withAlpha (0.06f * a), 1.0f);
                break;
            }
            case smoke:
                fillRounded (g, b, r, black.withAlpha ((state.over ? 0.55f : 0.45f) * a));
                if (on)
                {
                    // The tint is laid over the dark base, not in place of it, so the hover change
                    // in the base still shows through.
                    fillRounded (g, b, r, accent.withAlpha (0.16f * a));
                    outline (g, inset (b, 0.5f), r, accent.withMultipliedAlpha (a), 1.5f);
                }
                else
                {
                    outline (g, inset (b, 0.5f), r, white.withAlpha ((state.over ? 0.34f : 0.22f) * a), 1.0f);
                }
                break;
            case glass: glassBody (g, b, r, on, state, accent, a); break;
            case pearl: pearlBody (g, b, r, on, state, accent, a); break;
            case pearlGlass:
                // The lit key passes false for on: it takes the light pearl body without the
                // accent glow, and the accent comes from keyInk instead. Unlit it is plain glass.
                if (on) pearlBody (g, b, r, false, state, accent, a);
                else glassBody (g, b, r, false, state, accent, a);
                break;
            default: break;
        }
    }

    namespace
    {
        void fillIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> square, juce::Colour ink)
        {
            g.setColour (ink);
            // For none the path is empty and nothing is painted.
            g.fillPath (iconPath (icon, square));
        }

        juce::Rectangle<float> squareAt (juce::Point<float> centre, float side)
        {
            // Clamped before halving, so a negative side gives an empty square at the centre, not
            // one that is shifted.
            side = juce::jmax (side, 0.0f);
            return { centre.x - side / 2, centre.y - side / 2, side, side };
        }
    }

    void Draw::button (juce::Graphics& g, const KitFonts& fonts, Finish finish, juce::Rectangle<float> area,
                       const juce::String& caption, bool on, const State& state, juce::Colour accent, Icon icon,
                       bool lamp)
    {
        keyBody (g, finish, area, on, state, accent);
        const auto ink = keyInk (finish, on, state, accent);
        const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        auto textArea = area;

        if (lamp)
        {
            // The lamp gets a zone of width z at the left, centred in what remains after a margin
            // of a quarter of the height. For w = 100 and h = 30, z is 27, the lamp is 6.6 across
            // and its centre lies at x + 7.5 + 19.5 / 2 = x + 17.25.
            const float z = juce::jmin (w, 0.9f * h);
            const float ld = juce::jmax (0.22f * h, 4.0f);
            const juce::Point<float> lc (x + 0.25f * h + juce::jmax (z - 0.25f * h, 0.0f) / 2, y + h / 2);
            const bool bright = accent.getPerceivedBrightness() > 0.62f;
            // A disabled key shows an unlit lamp even when it is on.
            if (on && ! state.disabled)
            {
                g.setColour (accent.withAlpha (0.35f));
                // The glow, 2.2 times the lamp's diameter, goes first so that the lamp is drawn
                // over its middle.
                g.fillEllipse (squareAt (lc, 2.2f * ld));
                juce::Colour lit;
                switch (finish)
                {
                    case graphite: lit = accent.darker (0.1f); break;
                    // On these finishes the lit body is filled with the accent, so an accent lamp
                    // would vanish; it uses the same dark or white choice as the caption.
                    case matte:
                    case pearl: lit = bright ? argb (0xff15171b) : white; break;
                    default: lit = accent; break;
                }
                g.setColour (lit);
            }
            else
            {
                g.setColour (finish == pearl ? black.withAlpha (0.22f)
                             : (finish == glass || finish == pearlGlass) ? white.withAlpha (0.35f)
                                                                         : white.withAlpha (0.18f));
            }
            g.fillEllipse (squareAt (lc, ld));
            // The caption loses the lamp zone on the left and 0.35 of the height on the right: 100
            // - 27 - 10.5 leaves 62.5. The inner minimum stops the right margin from exceeding
            // what is left.
            textArea = { x + z, y, w - z - juce::jmin (w - z, 0.35f * h), h };
        }

        const float capSize = Draw::captionSize (h);
        const bool hasIcon = icon != none;
        if (! hasIcon)
        {
            text (g, fonts, caption, textArea, ink, capSize);
        }
        else if (caption.isEmpty())
        {
            // An icon without a caption is centred in the full area, not in the part beside the
            // lamp.
            fillIcon (g, icon, squareAt (area.getCentre(), 0.62f * juce::jmin (w, h)), ink);
        }
        else if (h >= 40)
        {
            // Tall keys stack the icon over the caption. At height 40 the icon covers 8.4 to 22
            // and the caption 23.2 to 36, which leaves a tenth of the height free at the bottom.
            fillIcon (g, icon, squareAt ({ x + 0.5f * w, y + 0.38f * h }, 0.34f * h), ink);
            text (g, fonts, caption, { x, y + 0.58f * h, w, juce::jmax (0.42f * h - 0.1f * h, 0.0f) }, ink, 10.5f);
        }
        else
        {
            // Low keys put the icon to the left of the caption in a slot of at most 0.9 of the
            // height. At height 30 without a lamp the slot is 27 wide, the icon covers 10.8 to
            // 23.4 and the caption starts at 27.
            const float iz = juce::jmin (textArea.getWidth(), 0.9f * h);
            fillIcon (g, icon, squareAt ({ textArea.getX() + iz / 2 + 0.12f * h, y + h / 2 }, 0.42f * h), ink);
            text (g, fonts, caption, textArea.withTrimmedLeft (juce::jmax (iz, 0.0f)), ink, capSize);
        }
    }

    void Draw::segmented (juce::Graphics& g, const KitFonts& fonts, Finish finish, juce::Rectangle<float> area,
                          const juce::StringArray& items, int selected, int hover, const State& state,
                          juce::Colour accent, const std::vector<Icon>& icons)
    {
        const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
        // At least one segment, so the division for the segment width is defined and an empty list
        // still draws its track.
        const int n = juce::jmax (items.size(), 1);
        const float a = state.disabled ? 0.45f : 1.0f;
        const float r = cornerRadius (finish, h);

        switch (finish)
        {
            case pearl:
                fillVertical (g, area, r, argb (0xffe6e8ec).withMultipliedAlpha (a), argb (0xfff6f7f9).withMultipliedAlpha (a));
                outline (g, inset (area, 0.5f), r, argb (0xffaeb2bb).withMultipliedAlpha (a), 1.0f);
                break;
            case glass:
            case pearlGlass:
                // A default state is passed so that hovering one segment does not brighten the
                // whole track.
                glassBody (g, area, r, false, State {}, accent, a);
                break;
            case smoke:
                fillRounded (g, area, r, black.withAlpha (0.45f * a));
                outline (g, inset (area, 0.5f), r, white.withAlpha (0.18f * a), 1.0f);
                break;
            case graphite:
                fillRounded (g, area, r, inks()[3].withMultipliedAlpha (a));
                outline (g, inset (area, 0.5f), r, black.withAlpha (0.8f * a), 1.0f);
                // Skips the light bottom line when the two corner radii use up the width, the same
                // rule as in highlightLine.
                if (x + w - r > x + r)
                {
                    g.setColour (white.withAlpha (0.06f * a));
                    g.fillRect (juce::Rectangle<float> (x + r, std::floor (y + h - 1), w - 2 * r, 1.0f));
                }
                break;
            case matte:
                fillRounded (g, area, r, argb (0xff141518).withMultipliedAlpha (a));
                outline (g, inset (area, 0.5f), r, white.withAlpha (0.05f * a), 1.0f);
                break;
            default: break;
        }

        const float p = finish == smoke ? 2.0f : 2.5f;
        const float innerW = juce::jmax (w - 2 * p, 0.0f), innerH = juce::jmax (h - 2 * p, 0.0f);
        // Segments share the padded width equally: w = 305 with padding 2.5 and three items gives
        // 100 each.
        const float sw = innerW / (float) n;
        // Subtracting the padding keeps the inner corners concentric with the track: radius 7 and
        // padding 2.5 give 4.5. The floor of 2 keeps small selectors rounded.
        const float rs = juce::jmax (r - p, 2.0f);

        for (int i = 0; i < n; ++i)
        {
            const juce::Rectangle<float> S (x + p + (float) i * sw, y + p, sw, innerH);
            // Hover belongs to a single segment, so the copy replaces the control's own flag. An
            // index outside the range for hover or selected simply matches no segment.
            auto segState = state;
            segState.over = hover == i;
            const bool isSelected = i == selected;

            if (isSelected)
            {
                switch (finish)
                {
                    case pearl:
                        fillRounded (g, S.translated (0, 1), rs, black.withAlpha (0.25f * a));
                        fillVertical (g, S, rs, accent.brighter (0.15f).withMultipliedAlpha (a),
                                      accent.darker (0.1f).withMultipliedAlpha (a));
                        break;
                    case graphite:
                        fillRounded (g, S.translated (0, 1), rs, black.withAlpha (0.55f * a));
                        fillVertical (g, S, rs, argb (0xfff2f3f5).withMultipliedAlpha (a), argb (0xffc6c8cd).withMultipliedAlpha (a));
                        break;
                    case matte:
                        fillRounded (g, S, rs, accent.withMultipliedAlpha (a));
                        break;
                    case glass:
                    case pearlGlass:
                        fillRounded (g, S.translated (0, 1), rs, black.withAlpha (0.3f * a));
                        fillVertical (g, S, rs, white.withMultipliedAlpha (a), argb (0xffe3e5ea).withMultipliedAlpha (a));
                        break;
                    case smoke:
                        fillRounded (g, S, rs, accent.withAlpha (0.18f * a));
                        // Inset by 0.75, half of the 1.5 stroke, so the frame stays inside its
                        // segment and off its neighbours.
                        outline (g, { S.getX() + 0.75f, S.getY() + 0.75f, juce::jmax (sw - 1.5f, 0.0f),
                                      juce::jmax (S.getHeight() - 1.5f, 0.0f) }, rs, accent.withMultipliedAlpha (a), 1.5f);
                        break;
                    default: break;
                }
            }
            else
            {
                if (segState.over)
                    fillRounded (g, S, rs, white.withAlpha (0.06f));
                // A divider belongs to the left edge of its segment. The first has none, and the
                // selected segment and the one after it skip theirs, so no line touches the
                // selection. With four items and index 1 selected, just the line between 2 and 3
                // remains.
                if (i > 0 && finish != matte && i != selected + 1)
                {
                    const juce::Colour divider = finish == pearl ? black.withAlpha (0.12f * a)
                                               : (finish == glass || finish == pearlGlass) ? white.withAlpha (0.22f * a)
                                                                                          : white.withAlpha (0.07f * a);
                    g.setColour (divider);
                    g.fillRect (juce::Rectangle<float> (S.getX() - 0.5f, S.getCentreY() - S.getHeight() / 4, 1.0f,
                                                        S.getHeight() / 2));
                }
            }

            // keyInk assumes the key bodies, but the selected segment here can differ: on glass it
            // is white, so white ink would disappear. The three overrides replace whatever keyInk
            // chose, including its disabled ink.
            juce::Colour ink = keyInk (finish, isSelected, segState, accent);
            if (isSelected && finish == glass) ink = argb (0xff15171b);
            if (isSelected && finish == pearlGlass) ink = accentOnWhite (accent);
            if (! isSelected && finish == pearl) ink = argb (0xff3a3d45);

            // The icon list may be shorter than the items, or empty; segments beyond its end fall
            // back to their text. Where there is an icon, it replaces the text.
            const Icon icon = (size_t) i < icons.size() ? icons[(size_t) i] : none;
            if (icon != none)
                fillIcon (g, icon, squareAt (S.getCentre(), 0.62f * innerH), ink);
            else if (i < items.size())
                text (g, fonts, items[i], S, ink, clampf (0.4f * h, 9.0f, 11.5f));
        }
    }

    //==============================================================================
    namespace
    {
        // Icons are painted by filling, and a bare line has no area to fill, so line shapes are
        // turned into outlines here. The rounded ends reach half the width past each end point.
        juce::Path stroked (const juce::Path& p, float width)
        {
            juce::Path out;
            juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (out, p);
            return out;
        }

        // Angle 0 points up and grows clockwise, since y increases downward: a quarter turn gives
        // (cx + radius, cy).
        juce::Point<float> polar (float cx, float cy, float radius, float angle)
        {
            return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
        }
    }

    juce::Path iconPath (Icon icon, juce::Rectangle<float> area)
    {
        // Coordinates below are fractions of the shorter side measured from the centre, so an icon
        // keeps its proportions and stays centred in an area that is not square.
        const float s = juce::jmin (area.getWidth(), area.getHeight());
        const float cx = area.getCentreX(), cy = area.getCentreY();
        // Left end of the wave icons, which are 0.62 s wide and so end at cx + 0.31 s.
        const float x0 = cx - 0.31f * s;
        juce::Path p;
        switch (icon)
        {
            case play:
                p.addTriangle (cx - 0.22f * s, cy - 0.28f * s, cx - 0.22f * s, cy + 0.28f * s, cx + 0.30f * s, cy);
                break;
            case stop:
                p.addRoundedRectangle (cx - 0.24f * s, cy - 0.24f * s, 0.48f * s, 0.48f * s, 0.06f * s);
                break;
            case download:
                // The shaft ends 0.04 s below the top of the arrowhead; the overlap avoids a seam
                // between them.
                p.addRectangle (cx - 0.04f * s, cy - 0.34f * s, 0.08f * s, 0.38f * s);
                p.addTriangle (cx - 0.2f * s, cy, cx + 0.2f * s, cy, cx, cy + 0.2f * s);
                p.addRectangle (cx - 0.3f * s, cy + 0.28f * s, 0.6f * s, 0.07f * s);
                break;
            case close:
            {
                juce::Path lines;
                lines.startNewSubPath (cx - 0.24f * s, cy - 0.24f * s);
                lines.lineTo (cx + 0.24f * s, cy + 0.24f * s);
                lines.startNewSubPath (cx + 0.24f * s, cy - 0.24f * s);
                lines.lineTo (cx - 0.24f * s, cy + 0.24f * s);
                p = stroked (lines, 0.08f * s);
                break;
            }
            case grip:
                // Two columns of three dots. The extra 0.05 s is the dot radius, because
                // addEllipse takes the top left corner.
                for (float dx : { -0.1f, 0.1f })
                    for (float dy : { -0.2f, 0.0f, 0.2f })
                        p.addEllipse (cx + dx * s - 0.05f * s, cy + dy * s - 0.05f * s, 0.1f * s, 0.1f * s);
                break;
            case power:
            {
                juce::Path lines;
                // The arc leaves out 0.6 radians on both sides of the top, and the vertical bar
                // passes through that gap.
                lines.addCentredArc (cx, cy + 0.03f * s, 0.26f * s, 0.26f * s, 0.0f, 0.6f,
                                     juce::MathConstants<float>::twoPi - 0.6f, true);
                lines.startNewSubPath (cx, cy - 0.32f * s);
                lines.lineTo (cx, cy - 0.02f * s);
                p = stroked (lines, 0.08f * s);
                break;
            }
            case snowflake:
            {
                juce::Path lines;
                // Six arms 60 degrees apart. Each carries two short barbs that start 0.22 s out
                // and turn 0.75 radians, about 43 degrees, to either side of the arm.
                for (int k = 0; k < 6; ++k)
                {
                    const float angle = juce::MathConstants<float>::pi / 3.0f * (float) k;
                    lines.startNewSubPath (cx, cy);
                    lines.lineTo (polar (cx, cy, 0.36f * s, angle));
                    const auto base = polar (cx, cy, 0.22f * s, angle);
                    for (float turn : { -0.75f, 0.75f })
                    {
                        lines.startNewSubPath (base);
                        lines.lineTo (polar (base.x, base.y, 0.1f * s, angle + turn));
                    }
                }
                p = stroked (lines, 0.055f * s);
                break;
            }
            case block:
                p.addRoundedRectangle (cx - 0.3f * s, cy - 0.3f * s, 0.6f * s, 0.6f * s, 0.12f * s);
                break;
            case chevronDown:
            {
                juce::Path lines;
                // Drawn as one continuous line so that the tip gets a rounded joint.
                lines.startNewSubPath (cx - 0.18f * s, cy - 0.08f * s);
                lines.lineTo (cx, cy + 0.1f * s);
                lines.lineTo (cx + 0.18f * s, cy - 0.08f * s);
                p = stroked (lines, 0.08f * s);
                break;
            }
            case dot:
                p.addEllipse (cx - 0.18f * s, cy - 0.18f * s, 0.36f * s, 0.36f * s);
                break;
            case sineWave:
            case triangleWave:
            case squareWave:
            case rampWave:
            {
                juce::Path wave;
                if (icon == sineWave)
                {
                    wave.startNewSubPath (x0, cy);
                    // The sine is approximated by 24 straight steps over one period. The minus
                    // sign makes it rise first, as y grows downward: step 6 gives sin(-pi / 2) =
                    // -1, the crest at cy - 0.3 s.
                    for (int i = 1; i <= 24; ++i)
                        wave.lineTo (x0 + 0.62f * s * (float) i / 24.0f,
                                     cy + 0.3f * s * std::sin (-juce::MathConstants<float>::twoPi * (float) i / 24.0f));
                }
                else if (icon == triangleWave)
                {
                    wave.startNewSubPath (x0, cy + 0.3f * s);
                    wave.lineTo (cx, cy - 0.3f * s);
                    wave.lineTo (x0 + 0.62f * s, cy + 0.3f * s);
                }
                else if (icon == squareWave)
                {
                    // One period, high in the first half and low in the second, with the vertical
                    // edges drawn at both ends.
                    wave.startNewSubPath (x0, cy + 0.3f * s);
                    wave.lineTo (x0, cy - 0.3f * s);
                    wave.lineTo (cx, cy - 0.3f * s);
                    wave.lineTo (cx, cy + 0.3f * s);
                    wave.lineTo (x0 + 0.62f * s, cy + 0.3f * s);
                    wave.lineTo (x0 + 0.62f * s, cy - 0.3f * s);
                }
                else
                {
                    wave.startNewSubPath (x0, cy - 0.3f * s);
                    wave.lineTo (x0 + 0.62f * s, cy + 0.3f * s);
                }
                // The minimum of 1.2 units takes over below a side of about 17, where 0.07 s would
                // make the line too thin to read.
                p = stroked (wave, juce::jmax (0.07f * s, 1.2f));
                break;
            }
            case none:
            default:
                break;
        }
        return p;
    }
}
