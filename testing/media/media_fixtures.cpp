/*
 * Makes small audio and picture files with ffmpeg and libexif for tests to read, copy and probe.
 * The first call of MediaFolder runs MakeAll, which fills one temporary folder shared by the whole
 * program; later calls only return its path. CopyMedia takes a fixture from there to a folder of
 * the test's choice, so the test can change the copy and leave the shared file as it was. Commands
 * go through Run, and the steps that make files pass its text to Require, which turns a failure
 * into an exception.
 */
#include "testing/media/media_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <libexif/exif-data.h>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace corvana::testing
{
namespace
{
std::filesystem::path g_folder;

void RemoveFolder()
{
    // With the error code a failed removal does not throw, which would end the program from inside
    // an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

void Require(const std::string& output)
{
    // Only a failure mark at the very start counts; other text, such as a message from ffmpeg,
    // passes.
    if (output.rfind("<failed>", 0) == 0)
    {
        throw std::runtime_error("cannot make a test file: " + output);
    }
}

// Adds an entry with room for the given number of components and returns it for the caller to
// fill. The size is in bytes: three rationals of 8 bytes make 24.
ExifEntry* AddEntry(ExifData* exif, ExifIfd ifd, ExifTag tag, ExifFormat format,
                    unsigned long components)
{
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    const unsigned int size = exif_format_get_size(format) * components;
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
    entry->size = size;
    entry->tag = tag;
    entry->components = components;
    entry->format = format;
    exif_content_add_entry(exif->ifd[ifd], entry);
    // The directory holds its own reference to the entry, so dropping these two leaves the
    // returned pointer valid for as long as the ExifData lives. The caller must not unref it.
    exif_mem_unref(mem);
    exif_entry_unref(entry);
    return entry;
}

void AddText(ExifData* exif, ExifIfd ifd, ExifTag tag, const char* text)
{
    // EXIF text counts its closing zero, so "N" is stored as 2 components.
    ExifEntry* entry = AddEntry(exif, ifd, tag, EXIF_FORMAT_ASCII, std::strlen(text) + 1);
    std::memcpy(entry->data, text, std::strlen(text) + 1);
}

void AddDegrees(ExifData* exif, ExifTag tag, unsigned degrees, unsigned minutes, unsigned seconds)
{
    ExifEntry* entry = AddEntry(exif, EXIF_IFD_GPS, tag, EXIF_FORMAT_RATIONAL, 3);
    const unsigned values[3] = {degrees, minutes, seconds};
    for (int i = 0; i < 3; ++i)
    {
        // A rational is two 4-byte numbers, so the three values start at bytes 0, 8 and 16. The
        // byte order must be the one MakePhoto sets on the whole block.
        exif_set_rational(entry->data + 8 * i, EXIF_BYTE_ORDER_INTEL, ExifRational{values[i], 1});
    }
}

// A JPEG of ffmpeg's with an APP1 segment of camera data and GPS.
void MakePhoto(const std::filesystem::path& path)
{
    const std::filesystem::path plain = path.parent_path() / "plain.jpg";
    Require(Run(corvana::testing::Words(
        "ffmpeg -v error -y -f lavfi -i color=blue:s=64x48 -frames:v 1", {plain.string()})));
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    AddText(exif, EXIF_IFD_0, EXIF_TAG_MAKE, "Corvana");
    AddText(exif, EXIF_IFD_0, EXIF_TAG_MODEL, "C-100");
    AddText(exif, EXIF_IFD_0, EXIF_TAG_DATE_TIME, "2021:06:01 12:30:45");
    AddText(exif, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2021:06:01 12:30:45");
    AddText(exif, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), "N");
    // 51 degrees 30 minutes north is 51.5; the longitude below, 0 degrees 7 minutes 30 seconds
    // west, is -0.125. The sign comes only from the reference letters. The casts are needed
    // because libexif defines the GPS tags as plain numbers outside ExifTag.
    AddDegrees(exif, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), 51, 30, 0);
    AddText(exif, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), "W");
    AddDegrees(exif, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), 0, 7, 30);
    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(exif, &block, &length);
    exif_data_unref(exif);
    std::ifstream in(plain, std::ios::binary);
    std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string segment = "\xFF\xE1";
    // The length is big-endian whatever the order inside the block, and counts its own two bytes
    // but not the marker. A block of 300 bytes gives 302, written as 01 2E.
    segment += static_cast<char>((length + 2) >> 8);
    segment += static_cast<char>((length + 2) & 0xFF);
    segment.append(reinterpret_cast<const char*>(block), length);
    std::free(block);
    // The segment goes right after the two-byte start-of-image marker, and the rest of ffmpeg's
    // file follows unchanged.
    std::ofstream(path, std::ios::binary) << jpeg.substr(0, 2) << segment << jpeg.substr(2);
    std::filesystem::remove(plain);
}

void MakeAll()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tagwell-media-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a modifiable string.
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("cannot make the media folder");
    }
    g_folder = pattern;
    // Registered before any file is made, so the handler is already in place if a later step
    // throws.
    std::atexit(&RemoveFolder);
    for (const AudioFixture& fixture : AudioFixtures())
    {
        // The title comes from the extension without its dot: song.mp3 gets "Title mp3".
        MakeTone(fixture, g_folder / fixture.name,
                 std::string("Title ") +
                     std::filesystem::path(fixture.name).extension().string().substr(1));
    }
    MakePhoto(g_folder / kPhotoName);
    Require(Run(
        corvana::testing::Words("ffmpeg -v error -y -f lavfi -i testsrc=s=1000x1000 -frames:v 1",
                                {(g_folder / kPngName).string()})));
    Require(
        Run(corvana::testing::Words("ffmpeg -v error -y -f lavfi -i testsrc=s=300x300 -frames:v 1",
                                    {(g_folder / kJpegCoverName).string()})));
}
} // namespace

const std::vector<AudioFixture>& AudioFixtures()
{
    // The extension of the name makes ffmpeg choose the container, so it has to suit the encoder
    // options beside it.
    static const std::vector<AudioFixture> fixtures = {
        {"song.mp3", "-c:a libmp3lame -b:a 128k", true, "mp3"},
        {"song.m4a", "-c:a aac -b:a 96k", true, "aac"},
        {"song.ogg", "-c:a libvorbis", true, "vorbis"},
        {"song.flac", "-c:a flac", false, "flac"},
        {"song.wma", "-c:a wmav2 -b:a 64k", true, "wmav2"},
    };
    return fixtures;
}

std::string Run(const std::vector<std::string>& args)
{
    return corvana::testing::RunForOutput(
               args, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged))
        .OrFailed();
}

void MakeTone(const AudioFixture& fixture, const std::filesystem::path& path,
              const std::string& title, double seconds)
{
    // The title and path are passed apart from the command text, since a title such as "Title mp3"
    // contains a space. The sine source is mono, and -ac 2 makes it stereo.
    Require(Run(corvana::testing::Words(
        "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
            std::to_string(seconds) + " -ac 2 " + fixture.encoder,
        {"-metadata", "title=" + title, "-metadata", "artist=Artist", "-metadata", "album=Album",
         "-metadata", "genre=Rock", "-metadata", "track=3", "-metadata", "date=2004",
         path.string()})));
}

std::map<std::string, std::string> Probe(const std::filesystem::path& file)
{
    // Tags are asked for on both the format and the stream, because Ogg files carry theirs on the
    // stream.
    const std::string output = Run(corvana::testing::Words(
        "ffprobe -v error -select_streams a:0 -show_entries "
        "format=duration:format_tags=title,artist,album,genre,date,track:stream=codec_name,"
        "sample_rate,channels:stream_tags=title,artist,album,genre,date,track -of default=nw=1",
        {file.string()}));
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        // Splitting at the first equals sign keeps any later one in the value. Lines without one
        // are skipped, so output with no such line gives an empty map rather than an exception.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
        {
            std::string key = line.substr(0, equals);
            // Containers differ in the case of tag names, so TAG:TITLE and TAG:title both become
            // tag:title. If a key comes twice, the last value stays.
            for (char& c : key)
            {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            values[key] = line.substr(equals + 1);
        }
    }
    return values;
}

const std::filesystem::path& MediaFolder()
{
    static std::once_flag once;
    // Callers on other threads wait here until the folder is filled, and an exception from MakeAll
    // reaches the caller.
    std::call_once(once, &MakeAll);
    return g_folder;
}

std::filesystem::path CopyMedia(const std::string& fixture, const std::filesystem::path& folder,
                                const std::string& name)
{
    std::filesystem::create_directories(folder);
    // An empty name keeps the fixture's own. An existing file of the target name is replaced, so a
    // repeated copy brings back the original content.
    const std::filesystem::path target = folder / (name.empty() ? fixture : name);
    std::filesystem::copy_file(MediaFolder() / fixture, target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}
} // namespace corvana::testing
