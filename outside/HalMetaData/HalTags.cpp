/*
 * Carries tags and embedded pictures between a TagLib file and a property container. Reading goes
 * from ReadTags through PicturesOf, which turns each format's own picture type into the neutral
 * Picture, to PutPictures, which stores them under numbered keys; writing goes back from WriteTags
 * through PicturesIn to SetPictures. The format is found by dynamic_cast on the TagLib file, so a
 * new format needs a branch in both PicturesOf and SetPictures. Nothing here saves the file:
 * WriteTags changes the TagLib objects in memory, and the caller has to save them.
 */
#include "outside/HalMetaData/HalTags.h"

#include "outside/HalMetaData/TextReceiver.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <string>
#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <vector>

namespace HalMetaData
{
namespace
{
// The form pictures take between the formats and the container. Of a picture's type only front or
// not front survives, so an artist photo read from a file is written back with the type Other.
struct Picture
{
    bool front = false;
    TagLib::String mimeType;
    TagLib::String description;
    TagLib::ByteVector data;
};

std::u16string Utf16(const TagLib::String& text)
{
    // The argument true asks TagLib for UTF-8; without it the text would come as Latin-1 and lose
    // other characters.
    return platform::base::Utf8ToUtf16(text.to8Bit(true));
}

TagLib::String TagText(const std::u16string& text)
{
    // The encoding has to be named, because TagLib takes a plain std::string as Latin-1.
    return TagLib::String(platform::base::Utf16ToUtf8(text), TagLib::String::UTF8);
}

// Keeps a copy of the bytes handed to Receive, so they can be used after GetBinary has returned. A
// null pointer leaves an empty vector, which PicturesIn treats as no picture.
class CBytesReceiver : public IBinaryReceiver
{
public:
    HRESULT Receive(const BYTE* bytes, UINT count) override
    {
        m_data = bytes == nullptr ? TagLib::ByteVector()
                                  : TagLib::ByteVector(reinterpret_cast<const char*>(bytes), count);
        return S_OK;
    }
    TagLib::ByteVector m_data;
};

// A property that cannot be read gives an empty text, the same as one that is empty; WriteTags
// relies on this to clear a tag whose property is absent.
std::u16string TextOf(IPropertyContainer* general, const WCHAR* key)
{
    CTextReceiver receiver;
    if (FAILED(general->GetString(key, &receiver)))
    {
        return {};
    }
    return receiver.m_text;
}

// The embedded pictures, in the file's order.
std::vector<Picture> PicturesOf(TagLib::File* file)
{
    std::vector<Picture> pictures;
    const auto fromFlac = [&pictures](const TagLib::List<TagLib::FLAC::Picture*>& list)
    {
        for (const TagLib::FLAC::Picture* picture : list)
        {
            pictures.push_back({picture->type() == TagLib::FLAC::Picture::FrontCover,
                                picture->mimeType(), picture->description(), picture->data()});
        }
    };
    // An MPEG file without an ID3v2 tag falls through to the other branches, whose casts all fail,
    // and so yields no pictures.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file); mpeg && mpeg->hasID3v2Tag())
    {
        for (TagLib::ID3v2::Frame* frame : mpeg->ID3v2Tag()->frameList("APIC"))
        {
            // TagLib can keep a frame it could not parse as another frame class under the same id;
            // the cast leaves those out.
            if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            {
                pictures.push_back({apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                                    apic->mimeType(), apic->description(), apic->picture()});
            }
        }
    }
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
    {
        fromFlac(flac->pictureList());
    }
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file); vorbis && vorbis->tag())
    {
        fromFlac(vorbis->tag()->pictureList());
    }
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file);
             mp4 && mp4->tag() && mp4->tag()->contains("covr"))
    {
        for (const TagLib::MP4::CoverArt& art : mp4->tag()->item("covr").toCoverArtList())
        {
            // An MP4 cover carries neither a type nor a description, so each one counts as a front
            // cover; two covers become front pictures 0 and 1. Data not marked as PNG is reported
            // as JPEG.
            pictures.push_back(
                {true, art.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg", "",
                 art.data()});
        }
    }
    else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file); asf && asf->tag())
    {
        for (const TagLib::ASF::Attribute& attribute : asf->tag()->attribute("WM/Picture"))
        {
            const TagLib::ASF::Picture picture = attribute.toPicture();
            if (picture.isValid())
            {
                pictures.push_back({picture.type() == TagLib::ASF::Picture::FrontCover,
                                    picture.mimeType(), picture.description(), picture.picture()});
            }
        }
    }
    return pictures;
}

// Replaces the file's pictures with the given ones instead of adding to them, so an empty list
// removes them all. A file of a kind without a branch here is left as it was.
void SetPictures(TagLib::File* file, const std::vector<Picture>& pictures)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
    {
        // The argument true creates a missing ID3v2 tag, so a file that had only an ID3v1 tag, or
        // none, can take pictures too.
        TagLib::ID3v2::Tag* tag = mpeg->ID3v2Tag(true);
        tag->removeFrames("APIC");
        for (const Picture& picture : pictures)
        {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
            frame->setMimeType(picture.mimeType);
            frame->setDescription(picture.description);
            frame->setPicture(picture.data);
            frame->setType(picture.front ? TagLib::ID3v2::AttachedPictureFrame::FrontCover
                                         : TagLib::ID3v2::AttachedPictureFrame::Other);
            // The tag owns the frame from here on and deletes it, which is why nothing in this
            // loop does.
            tag->addFrame(frame);
        }
        return;
    }
    const auto flacPicture = [](const Picture& picture)
    {
        // Made with new because addPicture of both the FLAC file and the Xiph comment takes
        // ownership; the result must go to one of them exactly once.
        auto* made = new TagLib::FLAC::Picture();
        made->setMimeType(picture.mimeType);
        made->setDescription(picture.description);
        made->setData(picture.data);
        made->setType(picture.front ? TagLib::FLAC::Picture::FrontCover
                                    : TagLib::FLAC::Picture::Other);
        return made;
    };
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
    {
        flac->removePictures();
        for (const Picture& picture : pictures)
        {
            flac->addPicture(flacPicture(picture));
        }
    }
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file); vorbis && vorbis->tag())
    {
        vorbis->tag()->removeAllPictures();
        for (const Picture& picture : pictures)
        {
            vorbis->tag()->addPicture(flacPicture(picture));
        }
    }
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file); mp4 && mp4->tag())
    {
        TagLib::MP4::CoverArtList list;
        for (const Picture& picture : pictures)
        {
            // MP4 stores a format code instead of a MIME type: exactly "image/png" becomes PNG,
            // and any other text, an empty one included, becomes JPEG.
            list.append(TagLib::MP4::CoverArt(picture.mimeType == "image/png"
                                                  ? TagLib::MP4::CoverArt::PNG
                                                  : TagLib::MP4::CoverArt::JPEG,
                                              picture.data));
        }
        if (list.isEmpty())
        {
            // With no pictures left the item is removed, so the file does not keep a cover item
            // without a cover.
            mp4->tag()->removeItem("covr");
        }
        else
        {
            mp4->tag()->setItem("covr", TagLib::MP4::Item(list));
        }
    }
    else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file); asf && asf->tag())
    {
        asf->tag()->removeItem("WM/Picture");
        for (const Picture& picture : pictures)
        {
            TagLib::ASF::Picture made;
            made.setMimeType(picture.mimeType);
            made.setDescription(picture.description);
            made.setPicture(picture.data);
            made.setType(picture.front ? TagLib::ASF::Picture::FrontCover
                                       : TagLib::ASF::Picture::Other);
            // Adds to the attributes of this name, where setAttribute would replace them and leave
            // only the last picture.
            asf->tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(made));
        }
    }
}

const std::u16string kFront = u"QYDS.MetaData.CoverArtFront";
const std::u16string kOther = u"QYDS.MetaData.CoverArtOther";

// Numbers front and other pictures separately, each from 0. A front, an other and a second front
// picture become CoverArtFront 0, CoverArtOther 0 and CoverArtFront 1, with a front count of 2 and
// an other count of 1. A kind without pictures gets no count at all.
void PutPictures(const std::vector<Picture>& pictures, IPropertyContainer* general)
{
    INT counts[2] = {0, 0};
    for (const Picture& picture : pictures)
    {
        const std::u16string& kind = picture.front ? kFront : kOther;
        // A reference, so that the increment below moves the counter of this kind on for the next
        // picture.
        INT& index = counts[picture.front ? 0 : 1];
        const std::u16string number = platform::base::Format(u"%d", index);
        general->SetString((kind + u"MimeType." + number).c_str(), Utf16(picture.mimeType).c_str());
        general->SetString((kind + u"Description." + number).c_str(),
                           Utf16(picture.description).c_str());
        general->SetBinary((kind + u"Image." + number).c_str(),
                           reinterpret_cast<const BYTE*>(picture.data.data()), picture.data.size());
        ++index;
        // The count is the last index plus one, and is renewed after each picture so that it
        // covers the keys written so far.
        general->SetInt((kind + u"Count").c_str(), index);
    }
}

// Every picture the container holds, of the four kinds (back and booklet
// pictures are written as other pictures).
std::vector<Picture> PicturesIn(IPropertyContainer* general)
{
    std::vector<Picture> pictures;
    for (const char16_t* kind : {u"Front", u"Back", u"Booklet", u"Other"})
    {
        const std::u16string prefix = std::u16string(u"QYDS.MetaData.CoverArt") + kind;
        const INT count = general->GetInt((prefix + u"Count").c_str());
        for (INT i = 0; i < count; ++i)
        {
            const std::u16string number = platform::base::Format(u"%d", i);
            CBytesReceiver bytes;
            if (FAILED(general->GetBinary((prefix + u"Image." + number).c_str(), &bytes)) ||
                bytes.m_data.isEmpty())
            {
                // A number without bytes is passed over and the loop goes on, so a gap does not
                // hide later pictures: with a count of 3 and no image 1, images 0 and 2 are
                // returned.
                continue;
            }
            Picture picture;
            // Only the Front prefix equals kFront, so the other three kinds arrive as not front.
            picture.front = prefix == kFront;
            picture.mimeType = TagText(TextOf(general, (prefix + u"MimeType." + number).c_str()));
            picture.description =
                TagText(TextOf(general, (prefix + u"Description." + number).c_str()));
            picture.data = bytes.m_data;
            pictures.push_back(picture);
        }
    }
    return pictures;
}
} // namespace

std::vector<unsigned char> FirstPictureOf(TagLib::File* file)
{
    const std::vector<Picture> pictures = PicturesOf(file);
    // The first picture stands in until a front cover is found. The pointer refers into the vector
    // above, which is const and outlives it; the bytes are copied out on return.
    const Picture* chosen = pictures.empty() ? nullptr : &pictures.front();
    for (const Picture& picture : pictures)
    {
        if (picture.front)
        {
            chosen = &picture;
            break;
        }
    }
    if (chosen == nullptr)
    {
        return {};
    }
    return std::vector<unsigned char>(chosen->data.begin(), chosen->data.end());
}

void ReadTags(TagLib::File* file, IPropertyContainer* general)
{
    // The tag belongs to the file. When there is none the container is left untouched, pictures
    // included.
    const TagLib::Tag* tag = file->tag();
    if (tag == nullptr)
    {
        return;
    }
    const struct
    {
        TagLib::String value;
        const WCHAR* key;
    } texts[] = {{tag->title(), kTitle},
                 {tag->artist(), kCreator},
                 {tag->album(), kAlbum},
                 {tag->genre(), kGenre}};
    for (const auto& text : texts)
    {
        // Empty fields are not stored, so the container can tell a missing field from a set one,
        // and a value it already holds is not overwritten with nothing.
        if (!text.value.isEmpty())
        {
            general->SetString(text.key, Utf16(text.value).c_str());
        }
    }
    // TagLib reports a missing year or track number as 0, so 0 is not stored as a value.
    if (tag->year() != 0)
    {
        general->SetInt(kProductionYear, static_cast<INT>(tag->year()));
    }
    if (tag->track() != 0)
    {
        general->SetInt(kTrackNumber, static_cast<INT>(tag->track()));
    }
    // An ID3v2 tag gives its frames directly; other tags through their
    // property map, which costs a conversion of every field.
    TagLib::String date;
    TagLib::String subtitle;
    // This gives three cases: an MPEG file with an ID3v2 tag uses its frames, a file of another
    // kind its property map, and an MPEG file without ID3v2 gets neither date nor subtitle.
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
    if (mpeg != nullptr && mpeg->hasID3v2Tag())
    {
        const TagLib::ID3v2::FrameListMap& frames = mpeg->ID3v2Tag()->frameListMap();
        // Takes the first frame of the id, or an empty string when there is none. The map is held
        // by reference and belongs to the tag, so nothing is copied.
        const auto text = [&frames](const char* id)
        {
            const auto found = frames.find(id);
            return found == frames.end() || found->second.isEmpty()
                       ? TagLib::String()
                       : found->second.front()->toString();
        };
        // TDRC may hold more than the year: with "2004-05-01" the release date keeps the whole
        // text, while the production year above is 2004.
        date = text("TDRC");
        subtitle = text("TIT3");
    }
    else if (mpeg == nullptr)
    {
        // Kept in a local because properties() returns the map by value and the lambda below looks
        // into it twice.
        const TagLib::PropertyMap properties = file->properties();
        const auto first = [&properties](const char* key)
        {
            const auto found = properties.find(key);
            return found == properties.end() || found->second.isEmpty() ? TagLib::String()
                                                                        : found->second.front();
        };
        date = first("DATE");
        subtitle = first("SUBTITLE");
    }
    if (!date.isEmpty())
    {
        general->SetString(kReleaseDate, Utf16(date).c_str());
    }
    if (!subtitle.isEmpty())
    {
        general->SetString(kSubTitle, Utf16(subtitle).c_str());
    }
    PutPictures(PicturesOf(file), general);
}

namespace
{
// A Windows Media file may hold a field in several descriptors: the content
// description's Title and Author, and descriptors of the extended content
// description under other spellings ("title", "date", "Year") that other
// writers (ffmpeg among them) add and other readers read first. An edit
// sets each of them to the new value, or removes it with the field.
void ReplaceAsfDescriptors(TagLib::ASF::Tag* tag, IPropertyContainer* general)
{
    // One row for each field: the spelling TagLib itself uses, the other spellings to bring in
    // line with it, and the new value. When present is false the field's descriptors are left
    // alone.
    struct Field
    {
        const char* name; // as TagLib writes the field
        std::vector<const char*> others;
        bool present;
        TagLib::String value;
    };
    const auto number = [general](const WCHAR* key)
    { return TagLib::String(std::to_string(general->GetInt(key)), TagLib::String::UTF8); };
    // Texts are always present, so an empty one removes the extra descriptors; numbers count only
    // when the container has them. Title and Author are listed among their own other spellings
    // because TagLib keeps these two in the content description, so a descriptor of exactly that
    // name needs the new value as well.
    const Field fields[] = {
        {"Title", {"Title"}, true, TagText(TextOf(general, kTitle))},
        {"Author", {"Author", "Artist"}, true, TagText(TextOf(general, kCreator))},
        {"WM/AlbumTitle", {"Album"}, true, TagText(TextOf(general, kAlbum))},
        {"WM/Genre", {"Genre"}, true, TagText(TextOf(general, kGenre))},
        {"WM/Year",
         {"Date", "Year"},
         general->HasProperty(kProductionYear) != FALSE,
         number(kProductionYear)},
        {"WM/TrackNumber",
         {"Track"},
         general->HasProperty(kTrackNumber) != FALSE,
         number(kTrackNumber)},
    };
    // The names are copied first because removeItem changes the very map being walked, which would
    // invalidate the iterator.
    std::vector<TagLib::String> names;
    for (const auto& [name, attributes] : tag->attributeListMap())
    {
        names.push_back(name);
    }
    for (const TagLib::String& name : names)
    {
        const TagLib::String upper = name.upper();
        for (const Field& field : fields)
        {
            // True for a spelling that differs only in case, but not for TagLib's exact name,
            // which its setter has already dealt with. With the year 2004, "wm/year" and "date"
            // are set to "2004" here, while "WM/Year" is skipped.
            bool other = upper == TagLib::String(field.name).upper() && name != field.name;
            for (const char* spelling : field.others)
            {
                other = other || upper == TagLib::String(spelling).upper();
            }
            if (!other || !field.present)
            {
                continue;
            }
            if (field.value.isEmpty())
            {
                tag->removeItem(name);
            }
            else
            {
                tag->setAttribute(name, TagLib::ASF::Attribute(field.value));
            }
        }
    }
}
} // namespace

void WriteTags(TagLib::File* file, IPropertyContainer* general)
{
    TagLib::Tag* tag = file->tag();
    if (tag == nullptr)
    {
        return;
    }
    // Texts are set without asking whether they exist, so an absent property clears the tag; the
    // numbers below are written only when present, so an absent one keeps the file's value.
    tag->setTitle(TagText(TextOf(general, kTitle)));
    tag->setArtist(TagText(TextOf(general, kCreator)));
    tag->setAlbum(TagText(TextOf(general, kAlbum)));
    tag->setGenre(TagText(TextOf(general, kGenre)));
    if (general->HasProperty(kProductionYear))
    {
        tag->setYear(static_cast<unsigned int>(general->GetInt(kProductionYear)));
    }
    if (general->HasProperty(kTrackNumber))
    {
        tag->setTrack(static_cast<unsigned int>(general->GetInt(kTrackNumber)));
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file); asf && asf->tag())
    {
        // Needed besides the setters above, which do not reach the descriptors that other writers
        // added.
        ReplaceAsfDescriptors(asf->tag(), general);
    }
    // The container's pictures replace the file's, so a container without any strips them; a
    // caller that wants to keep them has to have read them in first.
    SetPictures(file, PicturesIn(general));
}

// Tells the kind by the class TagLib chose, not by the file's name. The tested classes do not
// derive from one another, so the order of the tests is free. The result is a string literal,
// which the caller must not free.
const char16_t* MimeTypeOf(TagLib::File* file)
{
    if (dynamic_cast<TagLib::MPEG::File*>(file))
    {
        return u"audio/mpeg";
    }
    if (dynamic_cast<TagLib::FLAC::File*>(file))
    {
        return u"audio/flac";
    }
    if (dynamic_cast<TagLib::RIFF::WAV::File*>(file))
    {
        return u"audio/wav";
    }
    if (dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
    {
        return u"audio/aiff";
    }
    return u"audio/unknown";
}

// Goes by the class as MimeTypeOf does; AIFF has no name of its own here or in CodecOf and gives
// "unknown".
const char16_t* FormatOf(TagLib::File* file)
{
    if (dynamic_cast<TagLib::MPEG::File*>(file))
    {
        return u"MPEG Audio";
    }
    if (dynamic_cast<TagLib::FLAC::File*>(file))
    {
        return u"FLAC";
    }
    if (dynamic_cast<TagLib::RIFF::WAV::File*>(file))
    {
        return u"WAVE";
    }
    return u"unknown";
}

const char16_t* CodecOf(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
    {
        // The audio properties are null when the file was opened without reading them; layer 3 is
        // assumed then. Layers 1 and 2 give mp1 and mp2, anything else mp3.
        const int layer = mpeg->audioProperties() != nullptr ? mpeg->audioProperties()->layer() : 3;
        return layer == 1 ? u"mp1" : layer == 2 ? u"mp2" : u"mp3";
    }
    if (dynamic_cast<TagLib::FLAC::File*>(file))
    {
        return u"flac";
    }
    if (dynamic_cast<TagLib::RIFF::WAV::File*>(file))
    {
        return u"pcm";
    }
    return u"unknown";
}
} // namespace HalMetaData
