/*
 * Finds, opens and caches installed fonts that cover a given character. systemFaceFor takes one
 * lock and passes the request to a FaceTable made on first use, which remembers each character's
 * answer, reuses an open face that covers it, and otherwise asks fontconfig for a file and opens
 * it as an InstalledTypeface through a shared FreeType library. InstalledTypeface turns FreeType
 * outlines into JUCE glyphs on first use, under its own lock. The table is deleted when JUCE shuts
 * down, and a new one is made on the next request.
 */
#include "kit/SystemFaces.h"

#include <juce_events/juce_events.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orvik
{

namespace
{
    using Library = std::shared_ptr<std::remove_pointer_t<FT_Library>>;

    // Returns null if FreeType fails to start; the deleter shuts FreeType down once the table and
    // every face sharing it have let go.
    Library makeLibrary()
    {
        FT_Library library = nullptr;

        if (FT_Init_FreeType (&library) != 0)
            return {};

        return Library (library, [] (FT_Library l) { FT_Done_FreeType (l); });
    }

    // An installed font file's face, its glyphs loaded on first use the way JUCE loads its own
    // (unscaled outlines measured in ascent + descent). JUCE's glyph store is not thread-safe, and
    // neither is a FreeType face: every entry point takes the lock.
    class InstalledTypeface final : public juce::CustomTypeface
    {
    public:
        InstalledTypeface (Library lib, const juce::String& path, int faceIndex) : library (std::move (lib))
        {
            // A face that fails to open stays null, and isUsable then reports false.
            if (library == nullptr || FT_New_Face (library.get(), path.toRawUTF8(), faceIndex, &face) != 0)
            {
                face = nullptr;
                return;
            }

            // Ascent plus descent in font units, since the descender is negative; e.g. ascender
            // 880 and descender -120 give 1000.
            const auto height = face->ascender - face->descender;

            // Faces that are bitmap-only, or have no height or no em, are released and rejected,
            // which keeps the division below and emProportionOfHeight meaningful.
            if (! FT_IS_SCALABLE (face) || height <= 0 || face->units_per_EM == 0)
            {
                FT_Done_Face (face);
                face = nullptr;
                return;
            }

            // With a height of 1000 the scale is 0.001, so the ascent passed on is 880 × 0.001 =
            // 0.88.
            unitScale = 1.0f / (float) height;
            setCharacteristics (face->family_name, face->style_name, (float) face->ascender * unitScale, L' ');
        }

        ~InstalledTypeface() override
        {
            if (face != nullptr)
                FT_Done_Face (face);
        }

        bool isUsable() const noexcept { return face != nullptr; }
        // E.g. units_per_EM 2048 over a height of 2400 gives about 0.853.
        float emProportionOfHeight() const noexcept { return (float) face->units_per_EM * unitScale; }

        bool covers (juce::juce_wchar c)
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            // Index 0 is FreeType's missing glyph, so any other index means the face's character
            // map has c.
            return face != nullptr && FT_Get_Char_Index (face, (FT_ULong) c) != 0;
        }

        float getStringWidth (const juce::String& text) override
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            return CustomTypeface::getStringWidth (text);
        }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphNumbers, juce::Array<float>& xOffsets) override
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            CustomTypeface::getGlyphPositions (text, glyphNumbers, xOffsets);
        }

        bool getOutlineForGlyph (int glyph, juce::Path& path) override
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            return CustomTypeface::getOutlineForGlyph (glyph, path);
        }

        juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            return CustomTypeface::getEdgeTableForGlyph (glyph, transform, fontHeight);
        }

    protected:
        // The base class calls this for a character with no glyph yet; the overrides above hold
        // the lock while it does.
        bool loadGlyphIfPossible (juce::juce_wchar c) override
        {
            if (face == nullptr)
                return false;

            const auto index = FT_Get_Char_Index (face, (FT_ULong) c);

            // Loaded in raw font units with no scaling, hinting, bitmap or transform, so unitScale
            // alone maps the outline. A missing glyph, a load error or a non-outline glyph gives
            // false.
            if (index == 0
                || FT_Load_Glyph (face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
                || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                return false;

            Outline outline { {}, unitScale };
            FT_Outline_Funcs funcs {};
            // Captureless lambdas convert to the plain function pointers FreeType expects; the
            // Outline travels through the user pointer, and returning 0 lets the decomposition
            // continue.
            funcs.move_to = [] (const FT_Vector* to, void* user) { static_cast<Outline*> (user)->moveTo (to); return 0; };
            funcs.line_to = [] (const FT_Vector* to, void* user) { static_cast<Outline*> (user)->lineTo (to); return 0; };
            funcs.conic_to = [] (const FT_Vector* control, const FT_Vector* to, void* user)
            {
                static_cast<Outline*> (user)->quadTo (control, to);
                return 0;
            };
            funcs.cubic_to = [] (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
            {
                static_cast<Outline*> (user)->cubicTo (c1, c2, to);
                return 0;
            };

            if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &outline) != 0)
                return false;

            // Closes the last contour, since moveTo only closes the one before it.
            outline.path.closeSubPath();
            // Scaled like the outline; e.g. an advance of 600 units over a height of 1000 gives
            // 0.6.
            addGlyph (c, outline.path, (float) face->glyph->metrics.horiAdvance * unitScale);
            return true;
        }

    private:
        // FreeType's y grows upwards, JUCE's downwards.
        struct Outline
        {
            juce::Path path;
            float scale;

            // E.g. (100, 880) at scale 0.001 becomes (0.1, -0.88), which lies above the baseline
            // in JUCE's coordinates.
            juce::Point<float> at (const FT_Vector* v) const { return { (float) v->x * scale, (float) -v->y * scale }; }

            void moveTo (const FT_Vector* to)
            {
                path.closeSubPath();
                path.startNewSubPath (at (to));
            }

            void lineTo (const FT_Vector* to) { path.lineTo (at (to)); }
            void quadTo (const FT_Vector* c, const FT_Vector* to) { path.quadraticTo (at (c), at (to)); }
            void cubicTo (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to) { path.cubicTo (at (c1), at (c2), at (to)); }
        };

        Library library;
        FT_Face face = nullptr;
        float unitScale = 1.0f;
        // Guards face and the base class's glyph store; recursive, so the thread that holds it can
        // lock it again.
        std::recursive_mutex mutex;
    };

    struct FontFile
    {
        juce::String path;
        int faceIndex = 0;
    };

    // The installed scalable font fontconfig prefers for a character among those that cover it,
    // or an empty path.
    FontFile askFontconfig (juce::juce_wchar c)
    {
        FontFile found;
        auto* pattern = FcPatternCreate();
        auto* characters = FcCharSetCreate();

        if (pattern == nullptr || characters == nullptr)
        {
            if (pattern != nullptr) FcPatternDestroy (pattern);
            if (characters != nullptr) FcCharSetDestroy (characters);
            return found;
        }

        FcCharSetAddChar (characters, (FcChar32) c);
        FcPatternAddCharSet (pattern, FC_CHARSET, characters);
        // Asks for a scalable sans-serif face holding c, with the configured and default
        // substitutions applied before matching.
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
        FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);

        FcResult result = FcResultNoMatch;

        // The best match may still lack c, so its character set is checked; a match that does not
        // state whether it is scalable is accepted.
        if (auto* match = FcFontMatch (nullptr, pattern, &result))
        {
            FcCharSet* covered = nullptr;
            FcChar8* file = nullptr;
            FcBool scalable = FcFalse;
            int index = 0;

            if (FcPatternGetCharSet (match, FC_CHARSET, 0, &covered) == FcResultMatch && FcCharSetHasChar (covered, (FcChar32) c)
                && FcPatternGetString (match, FC_FILE, 0, &file) == FcResultMatch
                && (FcPatternGetBool (match, FC_SCALABLE, 0, &scalable) != FcResultMatch || scalable))
            {
                found.path = juce::String::fromUTF8 (reinterpret_cast<const char*> (file));
                // Keeps only the low 16 bits of the index; when the match gives no index, face 0
                // is used.
                found.faceIndex = FcPatternGetInteger (match, FC_INDEX, 0, &index) == FcResultMatch ? (index & 0xffff) : 0;
            }

            FcPatternDestroy (match);
        }

        FcPatternDestroy (pattern);
        FcCharSetDestroy (characters);
        return found;
    }

    // Deleted when JUCE shuts down, like the embedded typefaces, and made again if asked later.
    struct FaceTable final : private juce::DeletedAtShutdown
    {
        ~FaceTable() override;

        SystemFace find (juce::juce_wchar c)
        {
            // Each character is answered once; a remembered -1 also returns here without asking
            // fontconfig.
            if (const auto known = byCharacter.find (c); known != byCharacter.end())
                return faceAt (known->second);

            // A face already open that covers it saves asking fontconfig.
            for (size_t i = 0; i < faces.size(); ++i)
                if (faces[i].typeface->covers (c))
                    return remember (c, (int) i);

            const auto file = askFontconfig (c);

            if (file.path.isEmpty())
                return remember (c, -1);

            // A file that is already open was checked above and does not cover c, so c is recorded
            // as faceless and the file is not opened a second time.
            for (size_t i = 0; i < faces.size(); ++i)
                if (faces[i].file.path == file.path && faces[i].file.faceIndex == file.faceIndex)
                    return remember (c, -1); // open, and its cmap lacks what fontconfig said it has

            // Once 16 faces are open, no new file is opened and c is recorded as faceless.
            if (faces.size() >= maxFaces)
                return remember (c, -1);

            // FreeType starts when the first face is opened and is shared by every later face.
            if (library == nullptr)
                library = makeLibrary();

            auto typeface = new InstalledTypeface (library, file.path, file.faceIndex);
            // Held before any check, so a rejected typeface is released on return.
            juce::ReferenceCountedObjectPtr<InstalledTypeface> held (typeface);

            // A file that will not open, or whose character map lacks c despite fontconfig's
            // answer, is dropped and c is recorded as faceless.
            if (! typeface->isUsable() || ! typeface->covers (c))
                return remember (c, -1);

            faces.push_back ({ held, file });
            // E.g. with three faces already open, the new face gets index 3 and c maps to 3.
            return remember (c, (int) faces.size() - 1);
        }

        SystemFace remember (juce::juce_wchar c, int index)
        {
            byCharacter[c] = index;
            return faceAt (index);
        }

        SystemFace faceAt (int index) const
        {
            // A negative index gives an empty SystemFace: null typeface, em 1.0 and no file.
            if (index < 0)
                return {};

            const auto& entry = faces[(size_t) index];
            return { entry.typeface, entry.typeface->emProportionOfHeight(), entry.file.path };
        }

        struct Entry
        {
            juce::ReferenceCountedObjectPtr<InstalledTypeface> typeface;
            FontFile file;
        };

        // Fonts a name's characters could need at once; past it, a character draws as the box.
        static constexpr size_t maxFaces = 16;

        Library library;
        std::vector<Entry> faces;
        std::unordered_map<juce::juce_wchar, int> byCharacter;
    };

    // Guards currentTable and every call into the table, so FaceTable takes no lock of its own.
    std::mutex tableMutex;
    FaceTable* currentTable = nullptr;

    FaceTable::~FaceTable()
    {
        // Clears the pointer only while it still names this table, so the next systemFaceFor after
        // shutdown builds a new one.
        const std::lock_guard<std::mutex> lock (tableMutex);

        if (currentTable == this)
            currentTable = nullptr;
    }
}

SystemFace systemFaceFor (juce::juce_wchar character)
{
    // Held across find, so one character's fontconfig query and face opening never run at the same
    // time as another request.
    const std::lock_guard<std::mutex> lock (tableMutex);

    if (currentTable == nullptr)
        currentTable = new FaceTable();

    return currentTable->find (character);
}

} // namespace orvik
