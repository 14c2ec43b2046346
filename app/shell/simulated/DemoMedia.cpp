/*
 * Fills a home folder and a phone folder with small generated media, playlists and contact cards,
 * once per root. MakeDemoFilesOnce looks for the mark, has MakeMedia go through the files, and
 * writes the mark only after each step reported success. Songs, pictures and the video go through
 * RunTool to ffmpeg, while playlists and cards are written directly. Both ways count an existing
 * file as done, so a repeated run does not touch it.
 */
#include "app/shell/simulated/DemoMedia.h"

#include "app/shell/simulated/Tool.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace stdfs = std::filesystem;

namespace
{
// Whether the file is there: made now, or by a start that stopped halfway.
bool MakeWithFfmpeg(const stdfs::path& file, const std::vector<std::string>& input)
{
    if (stdfs::exists(file))
    {
        return true;
    }
    stdfs::create_directories(file.parent_path());
    // The words form one ffmpeg command: general options, then the caller's input and encoding
    // options, then the output file, which must come last because ffmpeg applies options to the
    // file that follows them. With -y it does not stop to ask before overwriting.
    std::vector<std::string> words{"ffmpeg", "-v", "error", "-y"};
    words.insert(words.end(), input.begin(), input.end());
    words.push_back(file.string());
    if (RunTool(words) != 0)
    {
        std::fprintf(stderr, "TSY-simulated: could not make %s\n", file.c_str());
        return false;
    }
    return true;
}

// An existing file counts as success whatever it holds, so a text changed in this source does not
// reach a folder that already has the file. Binary mode rules out newline translation, which keeps
// the \r\n line ends of the vCards.
bool WriteOnce(const stdfs::path& file, const std::string& text)
{
    if (stdfs::exists(file))
    {
        return true;
    }
    stdfs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    return static_cast<bool>(out << text);
}

// A tone with its title and album in the tags.
bool MakeSong(const stdfs::path& file, const std::string& title, const std::string& album,
              int frequency)
{
    // The tone is synthesized, so no input file is needed: 440 gives
    // "sine=frequency=440:duration=1", one second of sound in one channel.
    return MakeWithFfmpeg(
        file, {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frequency) + ":duration=1",
               "-ac", "1", "-c:a", "libmp3lame", "-metadata", "title=" + title, "-metadata",
               "album=" + album, "-metadata", "artist=Corvana Demo"});
}

// A playlist of the media player's library: an XSPF file of its songs.
bool MakePlaylist(const stdfs::path& file, const std::string& title,
                  const std::vector<stdfs::path>& songs)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <title>" +
                       title + "</title>\n  <trackList>\n";
    for (const stdfs::path& song : songs)
    {
        // Locations are relative to the playlist's own folder, so the music folder can move as a
        // whole. From Music/Playlists, the song Music/Road/One.mp3 becomes ../Road/One.mp3. The
        // path is worked out from the names alone; the song need not exist yet.
        text += "    <track><location>" + song.lexically_relative(file.parent_path()).string() +
                "</location></track>\n";
    }
    return WriteOnce(file, text + "  </trackList>\n</playlist>\n");
}

// Makes each demo file that is missing; whether all of them are there.
bool MakeMedia(const stdfs::path& home, const stdfs::path& phone)
{
    // The &= does not short-circuit, unlike &&: after a failure the remaining files are still
    // tried, and one false result keeps the total false.
    bool made = true;
    made &= MakeSong(home / "Music/Road/One.mp3", "One", "Road", 440);
    made &= MakeSong(home / "Music/Road/Two.mp3", "Two", "Road", 494);
    made &= MakeSong(home / "Music/Night/Three.mp3", "Three", "Night", 523);
    // The media player's playlists, as a user of it keeps them.
    made &= MakePlaylist(home / "Music/Playlists/Road Trip.xspf", "Road Trip",
                         {home / "Music/Road/One.mp3", home / "Music/Road/Two.mp3"});
    made &= MakePlaylist(home / "Music/Playlists/Evening.xspf", "Evening",
                         {home / "Music/Night/Three.mp3"});
    made &= MakeWithFfmpeg(home / "Pictures/Holiday/Beach.jpg",
                           {"-f", "lavfi", "-i", "color=blue:s=320x240", "-frames:v", "1"});
    made &= MakeWithFfmpeg(home / "Pictures/Holiday/Hills.jpg",
                           {"-f", "lavfi", "-i", "color=green:s=320x240", "-frames:v", "1"});
    made &= MakeWithFfmpeg(
        home / "Videos/Clips/Test.mp4",
        {"-f", "lavfi", "-i", "testsrc=s=160x120:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // What the phone holds already.
    made &= MakeWithFfmpeg(phone / "Pictures/Camera/Shot.jpg",
                           {"-f", "lavfi", "-i", "color=red:s=320x240", "-frames:v", "1"});
    made &= MakeSong(phone / "Podcast/Harbour-1.mp3", "Tides", "Harbour Talk", 330);
    made &= MakeSong(phone / "Podcast/Harbour-2.mp3", "Gulls", "Harbour Talk", 349);
    // The entries are paths from the top of the phone's storage, so they must match the two
    // episodes made above under the phone folder.
    made &= WriteOnce(phone / "mobile/podcast/Harbour Talk.tsy",
                      "[playlist]\nFile1=/Podcast/Harbour-1.mp3\nFile2=/Podcast/Harbour-2.mp3\n"
                      "NumberOfEntries=2\n");
    // The PC's address book: the desktop's vCard folder, a group of one.
    const stdfs::path cards = home / ".local/share/contacts";
    made &= WriteOnce(cards / "ada.vcf",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ada-1\r\nFN:Ada Lovelace\r\n"
                      "N:Lovelace;Ada;;;\r\nTEL;TYPE=CELL:+44 20 7946 0001\r\nEND:VCARD\r\n");
    made &= WriteOnce(cards / "alan.vcf",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:alan-2\r\nFN:Alan Turing\r\n"
                      "N:Turing;Alan;;;\r\nTEL;TYPE=CELL:+44 20 7946 0002\r\nEND:VCARD\r\n");
    // The group names its member by UID: urn:uuid:ada-1 refers to the UID ada-1 in ada.vcf, so the
    // two must change together.
    made &= WriteOnce(cards / "family.vcf",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nKIND:group\r\nUID:family-3\r\n"
                      "FN:Family\r\nMEMBER:urn:uuid:ada-1\r\nEND:VCARD\r\n");
    return made;
}
} // namespace

bool MakeDemoFilesOnce(const stdfs::path& root, const stdfs::path& home, const stdfs::path& phone)
{
    // Once made, the files are the person's: one deleted stays deleted.
    const stdfs::path made = root / kDemoMadeMark;
    std::error_code ec;
    // With an error code the check does not throw; a mark that cannot be examined reads as absent.
    if (stdfs::exists(made, ec))
    {
        return true;
    }
    if (!MakeMedia(home, phone))
    {
        return false;
    }
    // The mark comes last, since its presence alone makes later starts skip everything. The stream
    // creates no folders, so root must exist by now, or the open fails and the result is false.
    std::ofstream mark(made, std::ios::binary);
    return static_cast<bool>(mark << "The demo's files were made in this root; a start makes "
                                     "none of them again.\n");
}
