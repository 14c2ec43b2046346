#pragma once

// The output side of the engine's jobs: decoded frames (of a media file or
// of a rendered timeline) resampled and scaled to the profile, encoded and
// written into the container that the output name's extension names.
//
// Guarantees: the output appears under its name only when it is whole
// (WriteMediaFile writes a temporary beside it and renames it); an abort
// or a failure leaves no file behind. Progress runs from 0 to 1 by the
// media time written. Not guaranteed: an exact bit rate (encoders keep to
// it on average; video rate control caps it). Cost: one frame in memory at
// a time, on the calling thread.

#include "outside/FFmpegSupport/FFmpegPointers.h"
#include "outside/Sablecode/AudioEncoder.h"
#include "outside/Sablecode/EncoderSettings.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

namespace sablecode
{
struct ConversionRequest
{
    std::filesystem::path source;
    std::filesystem::path target;
    EncoderSettings settings;
};

// What the frames handed to a writer are like; a stream that is absent
// gets nothing.
struct SourceFormat
{
    bool hasAudio = false;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
    int sampleRate = 0;
    const AVChannelLayout* layout = nullptr;
    bool hasVideo = false;
    int width = 0;
    int height = 0;
};

class CMediaWriter
{
public:
    // `duration`: the source's seconds, by which progress is told (0: none).
    CMediaWriter(const ConversionRequest& request, std::atomic<double>& progress,
                 const std::atomic<bool>& abort, double duration);
    CMediaWriter(const CMediaWriter&) = delete;
    CMediaWriter& operator=(const CMediaWriter&) = delete;

    // Opens the encoders for the source's streams and writes the
    // container's header into the open file `fd`.
    void Open(int fd, const SourceFormat& source);
    // A frame at `seconds` of the source.
    void WriteAudio(const AVFrame* frame, double seconds);
    void WriteVideo(const AVFrame* frame, double seconds);
    // Drains the encoders and writes the container's end.
    void Finish();
    // Throws SABLECODE_E_ABORTED once the job is to stop.
    void CheckAbort() const;

private:
    void OpenContainer(int fd);
    void OpenVideoEncoder(const char* name, const SourceFormat& source);
    void OpenAudioEncoderFor(const char* name, const SourceFormat& source);
    AVStream* AddStream();
    void Resample(uint8_t** input, int samples, int capacity);
    void WriteAudioFrames(bool flush);
    void DrainAudio();
    void Scale(const AVFrame* frame);
    void EncodeVideo(const AVFrame* frame);
    void Put(AVPacket* packet, AVRational timeBase, const AVStream* stream);
    void ReportTime(double seconds);

    const ConversionRequest& m_request;
    std::atomic<double>& m_progress;
    const std::atomic<bool>& m_abort;
    double m_duration;
    // The job's temporary, which may have no name while it is written.
    int m_fd = -1;
    // Before the output, which goes first.
    ffmpeg::IoPtr m_io;
    ffmpeg::OutputPtr m_output;
    const char* m_brand = nullptr;
    std::unique_ptr<CAudioEncoder> m_audioEncoder;
    ffmpeg::CodecPtr m_videoEncoder;
    AVStream* m_audioStream = nullptr;
    AVStream* m_videoStream = nullptr;
    int m_sourceRate = 0;
    ffmpeg::ResamplerPtr m_resampler;
    ffmpeg::FifoPtr m_fifo;
    int64_t m_audioSamples = 0;
    ffmpeg::ScalerPtr m_scaler;
    ffmpeg::FramePtr m_scaledFrame;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    int m_sourceFormat = -1;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    double m_frameRate = 25.0;
    int64_t m_nextVideoSlot = 0;
};

// Writes the output of a job into `request.target` through `write`, which
// fills the open file it is given or throws ConversionError. SABLECODE_OK
// or the error report.
[[nodiscard]] LONG WriteMediaFile(const ConversionRequest& request,
                                  const std::function<void(int fd)>& write);
} // namespace sablecode
