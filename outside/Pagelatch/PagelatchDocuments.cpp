/*
 * Makes a picture of a document's first page, choosing the route by the extension in its name. A
 * PDF is rendered directly; an office document is first converted by a LibreOffice process that is
 * started, watched and, past the limit, killed. The conversion's profile and output share one
 * temporary folder, which has to outlive the rendering, since the PDF lies in it. Failures travel
 * up as an empty path, false or a null image, and nothing is remembered from one call to the next.
 */
#include "outside/Pagelatch/PagelatchDocuments.h"

#include "platform/base/case.h"
#include "platform/base/percent_encoding.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poppler-qt6.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace Pagelatch
{
namespace
{
namespace fs = std::filesystem;

constexpr std::array<std::u16string_view, 12> kOfficeExtensions = {
    u".doc", u".docx", u".odt", u".rtf",  u".xls", u".xlsx",
    u".ods", u".csv",  u".ppt", u".pptx", u".odp", u".wpd"};
// The wait runs on the calling thread, so FirstPage can block its caller for about this long.
constexpr auto kConversionLimit = std::chrono::seconds(60);
constexpr const char* kOfficeProgram = "soffice";

bool EndsWithNoCase(std::u16string_view name, std::u16string_view extension)
{
    // The strict comparison refuses a name that is nothing but ".pdf", and it keeps the
    // subtraction below from wrapping around for names shorter than the extension.
    return name.size() > extension.size() &&
           platform::base::EqualsAsciiNoCase(name.substr(name.size() - extension.size()),
                                             extension);
}

// Removes its folder and everything in it when it goes.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::error_code failed;
        std::string pattern = (fs::temp_directory_path(failed) / "pagelatch-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so the pattern is a writable
        // string. On failure m_path stays empty, which ConvertedToPdf takes as a refusal.
        if (!failed && ::mkdtemp(pattern.data()) != nullptr)
        {
            m_path = pattern;
        }
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
        {
            // The overload with an error code reports a failed removal without throwing out of the
            // destructor.
            fs::remove_all(m_path, ignored);
        }
    }
    // A copy would remove the folder while the other object still uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// The process's environment with `home` as the home folder, and none of the
// folders below the user's home that would lead back to it.
std::vector<std::string> EnvironmentWithHome(const fs::path& home)
{
    std::vector<std::string> variables{"HOME=" + home.string()};
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string_view entry(*variable);
        const std::string_view name = entry.substr(0, entry.find('='));
        // XDG_CONFIG_HOME and XDG_CACHE_HOME are dropped, for example, while XDG_RUNTIME_DIR is
        // kept. The old HOME is left out because the new one already heads the list.
        if (name != "HOME" && !(name.starts_with("XDG_") && name.ends_with("_HOME")))
        {
            variables.emplace_back(entry);
        }
    }
    return variables;
}

// The result points into the strings of `texts`, which must stay alive and unchanged while it is
// used. The closing null is how the spawned program finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
    {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Runs the program in a process group of its own, with `home` for the
// user's home folder, and waits for it, up to the limit, after which the
// whole group is stopped. True when it ended with status 0.
bool RunToEnd(std::vector<std::string> arguments, const fs::path& home)
{
    std::vector<char*> argv = Pointers(arguments);
    std::vector<std::string> variables = EnvironmentWithHome(home);
    std::vector<char*> environment = Pointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own process id its group id; the kill of -child below relies on
    // that.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    const int spawned =
        posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, and there is no child to wait for then.
    if (spawned != 0)
    {
        return false;
    }
    // The steady clock keeps the limit right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kConversionLimit;
    int status = 0;
    while (true)
    {
        // With WNOHANG the answer is 0 while the child still runs, so the loop goes on to the
        // deadline.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
        {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (ended < 0 && errno != EINTR)
        {
            return false;
        }
        // Checked after waitpid, so a child that ended just at the limit still counts. The kill
        // takes along helpers in the child's group, and the waitpid after it leaves no zombie.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The PDF LibreOffice makes of an office document, in `folder`; empty when
// it makes none.
fs::path ConvertedToPdf(const fs::path& document, const fs::path& folder)
{
    std::error_code failed;
    // An absolute path: a name beginning with "-" is never taken for an option.
    const fs::path source = fs::absolute(document, failed);
    // Without a folder the output path would be a bare "out", relative to the current folder.
    if (failed || folder.empty())
    {
        return {};
    }
    const fs::path output = folder / "out";
    // LibreOffice wants the profile as a URL, in which a space in the temporary path could not
    // stand as it is.
    const std::string profile =
        "file://" + platform::base::PercentEncode((folder / "profile").string(), "/-_.~");
    if (!RunToEnd({kOfficeProgram, "-env:UserInstallation=" + profile, "--headless", "--norestore",
                   "--nologo", "--nolockcheck", "--convert-to", "pdf", "--outdir", output.string(),
                   source.string()},
                  folder))
    {
        return {};
    }
    // Just the last extension is replaced: "letter.v2.docx" is looked for as "letter.v2.pdf".
    const fs::path pdf = output / source.filename().replace_extension(".pdf");
    // Exit status 0 alone does not prove that a PDF was written.
    return fs::exists(pdf, failed) ? pdf : fs::path();
}

QImage RenderFirstPage(const fs::path& pdf, int width, int height)
{
    const std::unique_ptr<Poppler::Document> document =
        Poppler::Document::load(QString::fromStdString(pdf.string()));
    if (!document || document->isLocked() || document->numPages() < 1)
    {
        return {};
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    const QSizeF points = page ? page->pageSizeF() : QSizeF();
    // A missing page arrives here as an invalid size and leaves the same way; the divisions below
    // need positive sizes.
    if (points.width() <= 0 || points.height() <= 0)
    {
        return {};
    }
    // The smaller ratio makes both sides fit. An A4 page of 595 by 842 points in a 200 by 200 box
    // gives min(0.336, 0.238), about 17.1 dpi and 141 by 200 pixels, since 72 dpi is one pixel per
    // point.
    const double scale = std::min(width / points.width(), height / points.height());
    const QImage rendered = page->renderToImage(72.0 * scale, 72.0 * scale);
    // Rounding may leave a pixel beyond the box.
    return rendered.width() > width || rendered.height() > height
               ? rendered.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation)
               : rendered;
}
} // namespace

bool IsPdf(std::u16string_view name)
{
    return EndsWithNoCase(name, u".pdf");
}

bool IsOfficeDocument(std::u16string_view name)
{
    return std::any_of(kOfficeExtensions.begin(), kOfficeExtensions.end(),
                       [&](std::u16string_view extension)
                       { return EndsWithNoCase(name, extension); });
}

bool OfficeInstalled()
{
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!folders.empty())
    {
        const std::size_t colon = folders.find(':');
        const fs::path folder(std::string(folders.substr(0, colon)));
        if (!folder.empty() && ::access((folder / kOfficeProgram).c_str(), X_OK) == 0)
        {
            return true;
        }
        // After the last folder the view must become empty: npos + 1 wraps to 0 and would repeat
        // the same entry for ever.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
    }
    return false;
}

QImage FirstPage(const fs::path& document, int width, int height)
{
    if (width <= 0 || height <= 0)
    {
        return {};
    }
    const std::u16string name = document.filename().u16string();
    if (IsPdf(name))
    {
        return RenderFirstPage(document, width, height);
    }
    if (!IsOfficeDocument(name) || !OfficeInstalled())
    {
        return {};
    }
    // Lives until the return below has rendered the PDF, then takes the PDF and the profile with
    // it.
    const TemporaryFolder folder;
    const fs::path pdf = ConvertedToPdf(document, folder.Path());
    return pdf.empty() ? QImage() : RenderFirstPage(pdf, width, height);
}
} // namespace Pagelatch
