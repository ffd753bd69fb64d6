// What the shipped quillon-control.exe carries for Windows, read back from the file with the
// system's resource reader: the application manifest the loader applies, the version
// information of the file's properties, and the icon in the sizes Windows asks for.
#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <windows.h>

#include <gtest/gtest.h>

namespace quillon {
namespace {

// The program as the ZIP and the installer ship it (built with the tests: QUILLON_SHIPPED_PROGRAM
// is its path from this test's folder).
QString shippedProgram()
{
    return QDir::toNativeSeparators(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                    QLatin1Char('/') +
                                                    QStringLiteral(QUILLON_SHIPPED_PROGRAM)));
}

class ProgramResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module_ =
            LoadLibraryExW(reinterpret_cast<const wchar_t*>(shippedProgram().utf16()), nullptr,
                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << qPrintable(shippedProgram());
    }
    void TearDown() override
    {
        if (module_)
            FreeLibrary(module_);
    }

    // The bytes of resource `id` of `type`; empty when there is none.
    QByteArray resource(const wchar_t* type, const wchar_t* id) const
    {
        const HRSRC found = FindResourceW(module_, id, type);
        if (!found)
            return {};
        const HGLOBAL loaded = LoadResource(module_, found);
        return QByteArray(static_cast<const char*>(LockResource(loaded)),
                          static_cast<qsizetype>(SizeofResource(module_, found)));
    }

    HMODULE module_ = nullptr;
};

TEST_F(ProgramResourcesTest, EmbedsTheManifestTheLoaderReads)
{
    // CREATEPROCESS_MANIFEST_RESOURCE_ID: the one the loader applies to a program.
    const QByteArray manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.isEmpty()) << "no application manifest";
    struct Setting
    {
        const char* name;
        const char* text;
    };
    const Setting settings[] = {
        {"Windows 10 and 11", "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
        {"long paths", ">true</longPathAware>"},
        {"UTF-8 as the ANSI code page", ">UTF-8</activeCodePage>"},
        {"per-monitor DPI, as Qt sets it", ">PerMonitorV2</dpiAwareness>"},
        {"per-monitor DPI before Windows 10 1607", ">true/pm</dpiAware>"},
        {"common controls 6", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""},
        {"no elevation", "level=\"asInvoker\""},
    };
    for (const Setting& setting : settings)
        EXPECT_TRUE(manifest.contains(setting.text)) << setting.name << ": " << setting.text;
}

TEST_F(ProgramResourcesTest, CarriesItsVersionAndCopyright)
{
    const std::wstring file = shippedProgram().toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version information";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));
    struct Field
    {
        const wchar_t* name;
        const char* containing;
    };
    const Field fields[] = {
        {L"LegalCopyright", "Orvanta"},
        {L"ProductName", "Orvanta Quillon Control"},
        {L"OriginalFilename", "quillon-control.exe"},
    };
    for (const Field& field : fields) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + field.name;
        wchar_t* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
            << QString::fromWCharArray(field.name).toStdString();
        EXPECT_TRUE(QString::fromWCharArray(value).contains(QLatin1String(field.containing)))
            << QString::fromWCharArray(value).toStdString();
    }
}

TEST_F(ProgramResourcesTest, HasTheIconFromTheTraysSizeToExplorersLargest)
{
    // The icon group: a header of three WORDs, then one 14-byte entry per image, whose first
    // byte is the width (0 for 256).
    const QByteArray group = resource(RT_GROUP_ICON, L"IDI_ICON1");
    ASSERT_GE(group.size(), 6) << "no application icon";
    const int count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5])
                                                                 << 8;
    ASSERT_EQ(group.size(), 6 + 14 * count);
    std::vector<int> widths;
    for (int i = 0; i < count; ++i) {
        const int width = static_cast<unsigned char>(group[6 + 14 * i]);
        widths.push_back(width == 0 ? 256 : width);
    }
    for (const int wanted : {16, 32, 48, 256})
        EXPECT_NE(std::find(widths.begin(), widths.end(), wanted), widths.end())
            << "no " << wanted << " px image";
}

} // namespace
} // namespace quillon
