/*
 * Renders a timeline of clips and pictures to a media file, or takes one still picture from it,
 * through libavfilter graphs. For a file, each entry's source is probed first, then its chains
 * bring sound and pictures to one common size, rate and format, and a concat filter joins the
 * entries. The graph must be fully linked and configured before its sinks are read; their frames
 * then go to the media writer in time order. Failures travel as exceptions, which the still
 * picture path turns into a null result.
 */
#include "outside/Sablecode/TimelineRender.h"

#include "outside/Sablecode/ConversionError.h"
#include "outside/Sablecode/Sablecode.h"

// The FFmpeg headers declare C functions without guarding them for C++, so the linker would not
// find the names without this.
extern "C"
{
#include <libavfilter/buffersink.h>
#include <libavutil/opt.h>
}

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace sablecode
{
namespace
{
using timeline::Entry;
using timeline::EntryKind;

// The streams of a source that a render reads (-1: none).
struct SourceStreams
{
    // Both are indexes into the container's stream list, the numbers the movie filters later take
    // in their "streams" option.
    int audio = -1;
    int video = -1;
    double duration = 0.0; // seconds; 0 when the source does not say
};

// A picture entry may show a song's cover; a clip's pictures are moving ones.
SourceStreams Probe(const std::filesystem::path& source, bool coverCounts)
{
    // Null makes FFmpeg allocate the context itself. A failed open leaves nothing to free, so the
    // owning pointer takes over only after the check.
    AVFormatContext* opened = nullptr;
    Check(avformat_open_input(&opened, source.c_str(), nullptr, nullptr) >= 0,
          SABLECODE_E_OPEN_SOURCE);
    const ffmpeg::InputPtr input(opened);
    Check(avformat_find_stream_info(opened, nullptr) >= 0, SABLECODE_E_OPEN_SOURCE);
    SourceStreams streams;
    // FFmpeg counts this in microseconds, so 2500000 becomes 2.5. An unknown duration is a
    // negative marker there and becomes 0.
    streams.duration =
        opened->duration > 0 ? static_cast<double>(opened->duration) / AV_TIME_BASE : 0.0;
    // A missing stream comes back as a negative error code; the maximum folds every such code into
    // -1.
    streams.audio =
        std::max(-1, av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0));
    // Takes the first fitting stream in file order. A song with a cover therefore has no video as
    // a clip and renders black, while as a picture entry it yields the cover.
    for (unsigned i = 0; i < opened->nb_streams && streams.video < 0; ++i)
    {
        const AVStream* stream = opened->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (coverCounts || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0))
        {
            streams.video = static_cast<int>(i);
        }
    }
    return streams;
}

std::string Text(double seconds)
{
    return std::to_string(seconds);
}

// One output of a filter.
struct Pad
{
    AVFilterContext* filter = nullptr;
    unsigned index = 0;
};

using Options = std::initializer_list<std::pair<const char*, std::string>>;

// Owns the filters: every context and Pad it hands out is a plain pointer that dies with the
// graph. Add and link everything first, then call Configure once, and read from the sinks only
// after that.
class CGraph
{
public:
    CGraph() : m_graph(avfilter_graph_alloc()) { Check(m_graph != nullptr, SABLECODE_E_CONVERT); }

    // A filter of the graph, set up with its options.
    AVFilterContext* Add(const char* name, Options options)
    {
        const AVFilter* filter = avfilter_get_by_name(name);
        Check(filter != nullptr, SABLECODE_E_CONVERT);
        AVFilterContext* context = avfilter_graph_alloc_filter(m_graph.get(), filter, nullptr);
        Check(context != nullptr, SABLECODE_E_CONVERT);
        // Setting options one by one, rather than in one argument string, spares escaping: a file
        // name with a colon or comma passes unchanged. The search flag reaches the filter's
        // private options, which the generic context does not hold itself.
        for (const auto& [key, value] : options)
        {
            Check(av_opt_set(context, key, value.c_str(), AV_OPT_SEARCH_CHILDREN) >= 0,
                  SABLECODE_E_CONVERT);
        }
        // Initialising must follow the options, since a filter such as concat creates its pads
        // here from their values.
        Check(avfilter_init_str(context, nullptr) >= 0, SABLECODE_E_CONVERT);
        return context;
    }
    // A filter after `from`: the chain's new end.
    Pad Then(Pad from, const char* name, Options options)
    {
        // Joins output 0 to input 0, so it suits filters with a single input and output; concat
        // needs Link with explicit indexes.
        const Pad next{Add(name, options), 0};
        Link(from, next);
        return next;
    }
    void Link(Pad from, Pad to)
    {
        Check(avfilter_link(from.filter, from.index, to.filter, to.index) >= 0,
              SABLECODE_E_CONVERT);
    }
    void Configure()
    {
        // Negotiates formats and sizes along all links, so an unconnected pad fails here.
        Check(avfilter_graph_config(m_graph.get(), nullptr) >= 0, SABLECODE_E_CONVERT);
    }

    // The source's stream, from its start; a clip's part between its in and
    // out points, its times from 0.
    Pad Source(const Entry& entry, int stream, bool audio)
    {
        // The filter opens the file a second time by itself; the handle used for probing is
        // already closed.
        Pad end{Add(audio ? "amovie" : "movie",
                    {{"filename", entry.source.string()}, {"streams", std::to_string(stream)}}),
                0};
        const char* setpts = audio ? "asetpts" : "setpts";
        // Moves the first timestamp to 0, so that the in point counts from the source's start even
        // when the file's own times begin later.
        end = Then(end, setpts, {{"expr", "PTS-STARTPTS"}});
        if (entry.kind == EntryKind::Clip)
        {
            // With start 10 and length 5 this keeps 10 to 15. Trimming leaves the timestamps as
            // they were, so the second reset is what brings them to 0 to 5.
            end = Then(end, audio ? "atrim" : "trim",
                       {{"start", Text(entry.start)}, {"end", Text(entry.start + entry.length)}});
            end = Then(end, setpts, {{"expr", "PTS-STARTPTS"}});
        }
        return end;
    }

    AVFilterGraph* Get() const { return m_graph.get(); }

private:
    ffmpeg::GraphPtr m_graph;
};

// What every entry's chains end in, so that they join.
struct Frame
{
    std::string width;
    std::string height;
    std::string rate; // frames a second, as a fraction
    std::string sampleRate;
    std::string layout;
};

Frame FrameOf(const EncoderSettings& settings)
{
    // Width and height count only as a pair; one alone gives 640x480. Clearing the lowest bit
    // makes them even, 853 becoming 852, because yuv420p halves the colour planes both ways.
    const bool sized = settings.width > 0 && settings.height > 0;
    // Keeps the rate as an exact fraction: 29.97 becomes 2997/100, and a rate of 0 falls back to
    // 25/1.
    const AVRational rate = av_d2q(settings.frameRate > 0.0 ? settings.frameRate : 25.0, 100000);
    return {std::to_string(sized ? settings.width & ~1 : 640),
            std::to_string(sized ? settings.height & ~1 : 480),
            std::to_string(rate.num) + "/" + std::to_string(rate.den),
            std::to_string(settings.sampleRate > 0 ? settings.sampleRate : 44100),
            settings.channels == 1 ? "mono" : "stereo"};
}

// The entry's pictures in the frame for its length: the source's scaled
// and padded into it, held on its last frame; black without pictures.
Pad VideoChain(CGraph& graph, const Entry& entry, const SourceStreams& streams, const Frame& frame)
{
    const std::string length = Text(entry.length);
    Pad end;
    if (streams.video < 0)
    {
        // Made in the target size and rate and ending by itself, so it skips the scaling and
        // trimming below.
        end = {graph.Add("color", {{"color", "black"},
                                   {"size", frame.width + "x" + frame.height},
                                   {"rate", frame.rate},
                                   {"duration", length}}),
               0};
    }
    else
    {
        end = graph.Source(entry, streams.video, false);
        // Fits the source inside the frame without distorting it: 1920x1080 in 640x480 becomes
        // 640x360, and the pad step then puts it at y = 60.
        end = graph.Then(end, "scale",
                         {{"w", frame.width},
                          {"h", frame.height},
                          {"force_original_aspect_ratio", "decrease"},
                          {"force_divisible_by", "2"}});
        end = graph.Then(end, "pad",
                         {{"width", frame.width},
                          {"height", frame.height},
                          {"x", "(ow-iw)/2"},
                          {"y", "(oh-ih)/2"}});
        // Adds a full length of copies whatever the source holds, which also stretches a single
        // still picture. Three seconds of pictures in a five second entry become eight, and the
        // trim after it cuts them back to five.
        end = graph.Then(end, "tpad", {{"stop_mode", "clone"}, {"stop_duration", length}});
        end = graph.Then(end, "fps", {{"fps", frame.rate}});
        end = graph.Then(end, "trim", {{"duration", length}});
    }
    // concat refuses inputs whose size or pixel aspect differ, so both branches end in the same
    // pixel format and square pixels.
    end = graph.Then(end, "format", {{"pix_fmts", "yuv420p"}});
    return graph.Then(end, "setsar", {{"sar", "1"}});
}

// The entry's sound for its length, silence after its end; a picture is
// silent.
Pad AudioChain(CGraph& graph, const Entry& entry, const SourceStreams& streams, const Frame& frame)
{
    const std::string length = Text(entry.length);
    const Options format = {{"sample_fmts", "fltp"},
                            {"sample_rates", frame.sampleRate},
                            {"channel_layouts", frame.layout}};
    // The kind is tested as well as the stream, since a song used for its cover does have sound.
    if (streams.audio < 0 || entry.kind == EntryKind::Picture)
    {
        // This source never ends by itself; without the trim the entry's sound would run on for
        // ever.
        const Pad silence{graph.Add("anullsrc", {{"channel_layout", frame.layout},
                                                 {"sample_rate", frame.sampleRate}}),
                          0};
        return graph.Then(graph.Then(silence, "atrim", {{"duration", length}}), "aformat", format);
    }
    Pad end = graph.Then(graph.Source(entry, streams.audio, true), "aformat", format);
    // Pads up to the whole length but does not shorten: three seconds of sound in a five second
    // entry gain two of silence. The trim handles sound that is longer.
    end = graph.Then(end, "apad", {{"whole_dur", length}});
    return graph.Then(end, "atrim", {{"duration", length}});
}

// The entry's sources: opened, with what the entry needs of them.
std::vector<SourceStreams> ProbeEntries(const timeline::Timeline& timeline)
{
    // Holds one element per entry in timeline order; Render pairs the two lists by index.
    std::vector<SourceStreams> probed;
    for (const Entry& entry : timeline.entries)
    {
        const bool picture = entry.kind == EntryKind::Picture;
        const SourceStreams streams = Probe(entry.source, picture);
        // A picture entry needs pictures, while a clip is content with either kind. In the next
        // check an unknown duration of 0 passes, and a start equal to the duration is refused.
        Check(picture ? streams.video >= 0 : streams.video >= 0 || streams.audio >= 0,
              SABLECODE_E_NO_STREAM);
        // A clip that starts after its source ends is not in it.
        Check(picture || streams.duration <= 0.0 || entry.start < streams.duration,
              SABLECODE_E_TIMELINE);
        probed.push_back(streams);
    }
    return probed;
}

// Frames from the graph's ends, the one that is behind in time first, so
// that neither runs ahead of the other into memory.
class CSinks
{
public:
    void Add(AVFilterContext* sink, bool audio) { m_sinks.push_back({sink, audio}); }

    template <class Write>
    void Drain(Write&& write)
    {
        ffmpeg::FramePtr frame(av_frame_alloc());
        Check(frame != nullptr, SABLECODE_E_CONVERT);
        // Ends when both kinds of sink that were added have reported their end, as Behind then
        // finds none left.
        for (Sink* next = Behind(); next != nullptr; next = Behind())
        {
            const int got = av_buffersink_get_frame(next->filter, frame.get());
            if (got == AVERROR_EOF)
            {
                // The finished sink drops out of the choice while any other is drained further.
                next->done = true;
                continue;
            }
            Check(got >= 0, SABLECODE_E_CONVERT);
            if (frame->pts != AV_NOPTS_VALUE)
            {
                // A pts of 50 in a time base of 1/25 gives 2.0 seconds. A frame without a pts
                // keeps the sink's previous time.
                next->seconds = static_cast<double>(frame->pts) *
                                av_q2d(av_buffersink_get_time_base(next->filter));
            }
            // The frame is lent for this call: it is emptied right after and reused for the next
            // one.
            write(frame.get(), next->seconds, next->audio);
            av_frame_unref(frame.get());
        }
    }

private:
    struct Sink
    {
        AVFilterContext* filter;
        bool audio;
        bool done = false;
        double seconds = 0.0;
    };
    Sink* Behind()
    {
        Sink* behind = nullptr;
        for (Sink& sink : m_sinks)
        {
            // The strict comparison lets the sink added first win a tie, so video goes before
            // audio at the start. With video at 2.00 and audio at 1.98, audio is next.
            if (!sink.done && (behind == nullptr || sink.seconds < behind->seconds))
            {
                behind = &sink;
            }
        }
        return behind;
    }

    std::vector<Sink> m_sinks;
};

void Render(const timeline::Timeline& timeline, const ConversionRequest& request,
            std::atomic<double>& progress, const std::atomic<bool>& abort, int fd)
{
    const std::vector<SourceStreams> probed = ProbeEntries(timeline);
    const bool video = request.settings.HasVideo();
    const Frame frame = FrameOf(request.settings);
    CGraph graph;
    const std::size_t count = timeline.entries.size();
    // Inputs run entry by entry, video before audio. With three entries and video there are six,
    // and entry 1 has 2 for video and 3 for audio; without video, entry i has just input i.
    AVFilterContext* concat =
        graph.Add("concat", {{"n", std::to_string(count)}, {"v", video ? "1" : "0"}, {"a", "1"}});
    const unsigned perEntry = video ? 2 : 1;
    for (std::size_t i = 0; i < count; ++i)
    {
        const unsigned first = static_cast<unsigned>(i) * perEntry;
        if (video)
        {
            graph.Link(VideoChain(graph, timeline.entries[i], probed[i], frame), {concat, first});
        }
        graph.Link(AudioChain(graph, timeline.entries[i], probed[i], frame),
                   {concat, first + perEntry - 1});
    }
    CSinks sinks;
    AVFilterContext* videoSink = nullptr;
    if (video)
    {
        videoSink = graph.Add("buffersink", {});
        graph.Link({concat, 0}, {videoSink, 0});
        sinks.Add(videoSink, false);
    }
    AVFilterContext* audioSink = graph.Add("abuffersink", {});
    // The audio output follows the video one, so it is 1 with video and 0 without.
    graph.Link({concat, perEntry - 1}, {audioSink, 0});
    sinks.Add(audioSink, true);
    graph.Configure();

    // The sinks know their negotiated formats only once the graph is configured. The layout is a
    // copy that must be released, and `source` points at it, so it has to last until Open returns;
    // hence the release on both the normal and the throwing path.
    AVChannelLayout layout{};
    Check(av_buffersink_get_ch_layout(audioSink, &layout) >= 0, SABLECODE_E_CONVERT);
    SourceFormat source;
    // Holds even for silent sources, because AudioChain fills in silence.
    source.hasAudio = true;
    source.sampleFormat = static_cast<AVSampleFormat>(av_buffersink_get_format(audioSink));
    source.sampleRate = av_buffersink_get_sample_rate(audioSink);
    source.layout = &layout;
    if (video)
    {
        source.hasVideo = true;
        source.width = av_buffersink_get_w(videoSink);
        source.height = av_buffersink_get_h(videoSink);
    }
    CMediaWriter writer(request, progress, abort, timeline.Duration());
    try
    {
        writer.Open(fd, source);
    }
    catch (...)
    {
        av_channel_layout_uninit(&layout);
        throw;
    }
    av_channel_layout_uninit(&layout);
    sinks.Drain(
        [&](const AVFrame* got, double seconds, bool audio)
        {
            if (audio)
            {
                writer.WriteAudio(got, seconds);
            }
            else
            {
                writer.WriteVideo(got, seconds);
            }
        });
    // Reached only when every frame has been written; an exception from draining skips it.
    writer.Finish();
}
} // namespace

LONG RenderTimeline(const timeline::Timeline& timeline, const ConversionRequest& request,
                    std::atomic<double>& progress, const std::atomic<bool>& abort)
{
    // WriteMediaFile supplies the descriptor and the result code; Render itself reports failure by
    // throwing.
    return WriteMediaFile(request, [&](int fd) { Render(timeline, request, progress, abort, fd); });
}

// Gives the first frame, at its in point, of the first entry that has pictures. The catch stands
// outside the loop, so a source that fails ends the search instead of passing it to the next
// entry.
PictureFrame RenderTimelinePicture(const timeline::Timeline& timeline)
{
    try
    {
        for (const Entry& entry : timeline.entries)
        {
            const SourceStreams streams = Probe(entry.source, entry.kind == EntryKind::Picture);
            if (streams.video < 0)
            {
                continue;
            }
            CGraph graph;
            AVFilterContext* sink = graph.Add("buffersink", {});
            // No scaling or padding here: the picture keeps the source's own size.
            graph.Link(graph.Source(entry, streams.video, false), {sink, 0});
            graph.Configure();
            PictureFrame frame(av_frame_alloc());
            // The frame holds its own references to its data, so it may outlive the graph that
            // made it.
            Check(frame != nullptr && av_buffersink_get_frame(sink, frame.get()) >= 0,
                  SABLECODE_E_CONVERT);
            return frame;
        }
    }
    catch (const ConversionError&)
    {
    }
    // Null stands both for a timeline without pictures and for a failed conversion; the caller
    // cannot tell them apart.
    return nullptr;
}
} // namespace sablecode
