// The image registry's pictures: stored ones, the missing-image picture, the grey and the
// checkered forms, and stored data that is no picture.
#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/modalhook.h>

#include <string>

#include "FWLogStream.h"
#include "ui_test_app.h"
#include "ui_test_images.h"
#include "wxImageRegistry.h"

namespace {

// Fails the test when any modal dialog (a log box, say) opens while it lives.
class NoDialogs : public wxModalDialogHook {
public:
    // Registering in the constructor makes the hook see every modal dialog shown while this object
    // exists.
    NoDialogs() { Register(); }

protected:
    // Returning anything other than wxID_NONE keeps the dialog from showing and makes ShowModal
    // return that value, so a stray dialog fails the test instead of blocking it.
    int Enter(wxDialog* dialog) override {
        ADD_FAILURE() << "a dialog opened: " << dialog->GetTitle().utf8_string();
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// An image without alpha is opaque.
int CountWhiteOpaque(const wxImage& image) {
    // Counts the pixels that are pure white and fully opaque; this is how the checkered tests tell
    // whitened pixels apart.
    int count = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if ((!image.HasAlpha() || image.GetAlpha(x, y) == 255) && image.GetRed(x, y) == 255 &&
                image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255) {
                ++count;
            }
        }
    }
    return count;
}

// Names match regardless of case, and a size is looked up as a "16x16"-style suffix on the name.
// The green of 200 at (3,3) is the stored picture's own colour, and the bitmap and icon forms keep
// its 16 x 16 size.
TEST(ImageRegistryPictures, AStoredPictureIsFoundWithoutRegardToCaseAtItsOwnSize) {
    wxImageRegistry registry;
    registry.SetImageData("rule_success16x16", TestPictureData(TestPicture(16, 16, 10, 200, 30)));
    registry.SetImageData("ProductLogo", TestPictureData(TestPicture(40, 20, 1, 2, 3)));
    const wxImage image = registry.GetImage("Rule_Success", wxSize(16, 16));
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetSize(), wxSize(16, 16));
    EXPECT_EQ(image.GetGreen(3, 3), 200);
    // 0 x 0 asks for the bare name, and the picture keeps its own size.
    EXPECT_EQ(registry.GetImage("productlogo", wxSize(0, 0)).GetSize(), wxSize(40, 20));
    const wxBitmap bitmap = registry.GetBitmap("RULE_SUCCESS", wxSize(16, 16));
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), wxSize(16, 16));
    const wxIcon icon = registry.GetIcon("rule_success", wxSize(16, 16));
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(16, 16));
}

// Only the 16 x 16 clock is stored, so asking for 24 x 24 yields the missing-image picture, drawn
// with alpha at the size that was asked for.
TEST(ImageRegistryPictures, AMissingPictureIsTheMissingImageAtTheAskedSize) {
    wxImageRegistry registry;
    registry.SetImageData("clock16x16", TestPictureData(TestPicture(16, 16, 0, 0, 255)));
    EXPECT_FALSE(registry.HasImage("clock24x24"));
    const wxImage missing = registry.GetImage("clock", wxSize(24, 24));
    ASSERT_TRUE(missing.IsOk());
    EXPECT_EQ(missing.GetSize(), wxSize(24, 24));
    EXPECT_TRUE(missing.HasAlpha());
    EXPECT_EQ(registry.GetBitmap("nothing", wxSize(32, 32)).GetSize(), wxSize(32, 32));
    // An alias made before its source stays empty: the missing picture too.
    registry.AddAlias("later16x16", "early16x16");
    registry.SetImageData("later16x16", TestPictureData(TestPicture(16, 16, 9, 9, 9)));
    const wxImage early = registry.GetImage("early", wxSize(16, 16));
    ASSERT_TRUE(early.IsOk());
    // The picture stored later does not flow into the alias, so the pixel is not the later
    // picture's 9.
    EXPECT_NE(early.GetRed(8, 8), 9);
}

// The grey form weighs red, green and blue and writes the result into all three channels. Pure red
// therefore gives 76 in each, while the stored alpha of 200 passes through unchanged.
TEST(ImageRegistryPictures, TheGreyFormWeighsTheColoursAndKeepsAlpha) {
    wxImageRegistry registry;
    registry.SetImageData("red16x16", TestPictureData(TestPicture(16, 16, 255, 0, 0, 200)));
    const wxImage grey = registry.GetDisabledBitmap("red", wxSize(16, 16)).ConvertToImage();
    ASSERT_TRUE(grey.IsOk());
    // 255 x 0.299 = 76.2
    EXPECT_EQ(grey.GetRed(4, 4), 76);
    EXPECT_EQ(grey.GetGreen(4, 4), 76);
    EXPECT_EQ(grey.GetBlue(4, 4), 76);
    ASSERT_TRUE(grey.HasAlpha());
    EXPECT_EQ(grey.GetAlpha(4, 4), 200);
}

// A fully opaque picture has nothing to whiten, so it keeps its colours, such as the red of 30 at
// (1,0).
TEST(ImageRegistryPictures, TheCheckeredFormWhitensEveryOtherTransparentPixel) {
    wxImageRegistry registry;
    registry.SetImageData("opaque16x16", TestPictureData(TestPicture(16, 16, 30, 60, 90)));
    registry.SetImageData("clear16x16", TestPictureData(TestPicture(16, 16, 0, 0, 0, 0)));
    // Stored under a 16 x 16 name, but only 8 x 8 in fact: never read or written beyond it.
    registry.SetImageData("small16x16", TestPictureData(TestPicture(8, 8, 0, 0, 0, 0)));

    const wxImage opaque = registry.GetCheckeredBitmap("opaque", wxSize(16, 16)).ConvertToImage();
    EXPECT_EQ(CountWhiteOpaque(opaque), 0);
    EXPECT_EQ(opaque.GetRed(1, 0), 30);

    const wxImage clear = registry.GetCheckeredBitmap("clear", wxSize(16, 16)).ConvertToImage();
    ASSERT_TRUE(clear.HasAlpha());
    // Of the 256 transparent pixels, those where x + y is odd turn white and opaque (128 of them),
    // and those where x + y is even stay transparent.
    EXPECT_EQ(CountWhiteOpaque(clear), 128);
    EXPECT_EQ(clear.GetAlpha(0, 0), 0);
    EXPECT_EQ(clear.GetAlpha(1, 0), 255);
    EXPECT_EQ(clear.GetAlpha(0, 1), 255);
    EXPECT_EQ(clear.GetAlpha(1, 1), 0);

    // The checkered form works at the picture's real 8 x 8 size, whatever size was asked for: half
    // of its 64 pixels gives 32.
    const wxImage small = registry.GetCheckeredBitmap("small", wxSize(16, 16)).ConvertToImage();
    EXPECT_EQ(small.GetSize(), wxSize(8, 8));
    EXPECT_EQ(CountWhiteOpaque(small), 32);
}

// One value fails base 64 decoding, and the other decodes but is not a PNG. Every getter must
// return an object that is not OK and log a line naming the stored key, while NoDialogs turns any
// log box into a failure.
TEST(ImageRegistryPictures, StoredDataThatIsNoPictureGivesAnEmptyBitmapAndALogLine) {
    const NoDialogs noDialogs;
    // A tail limit above zero makes the global log keep its recent text in m_tail, where the loop
    // searches for the line. It is reset and cleared at the end so later tests start with no kept
    // text.
    FWGlobalLog.m_tailLimit = 100000;
    FWGlobalLog.m_tail.clear();
    wxImageRegistry registry;
    registry.SetImageData("notbase6416x16", "this is not base 64!");
    registry.SetImageData("notpng16x16", "aGImcA3fj12dkKUv");  // "hello world!"
    for (const char* name : {"notbase64", "notpng"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(registry.GetImage(name, wxSize(16, 16)).IsOk());
        EXPECT_FALSE(registry.GetBitmap(name, wxSize(16, 16)).IsOk());
        EXPECT_FALSE(registry.GetDisabledBitmap(name, wxSize(16, 16)).IsOk());
        EXPECT_FALSE(registry.GetCheckeredBitmap(name, wxSize(16, 16)).IsOk());
        EXPECT_FALSE(registry.GetIcon(name, wxSize(16, 16)).IsOk());
        EXPECT_NE(FWGlobalLog.m_tail.find("picture " + std::string(name) + "16x16 is no PNG image"),
                  std::string::npos)
            << FWGlobalLog.m_tail;
    }
    // Pumps events while NoDialogs still lives, so a log box posted for later would still be
    // caught.
    wxTestPump(20);
    FWGlobalLog.m_tailLimit = 0;
    FWGlobalLog.m_tail.clear();
}

}  // namespace
