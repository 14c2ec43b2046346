#pragma once

// Owning pointers for FFmpeg's objects, each freed by the function FFmpeg
// gives for it, for the outside stand-ins built on FFmpeg's libraries (the
// transcoder engine and the metadata framework). Header only: a user links
// the libraries of the objects it holds, and a deleter it never uses costs
// it nothing.

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace ffmpeg
{
// A context opened with avformat_open_input.
struct InputCloser
{
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// A context made for writing: its file (when opened) is closed with it.
struct OutputCloser
{
    void operator()(AVFormatContext* context) const
    {
        if (context->pb != nullptr && (context->flags & AVFMT_FLAG_CUSTOM_IO) == 0)
        {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct CodecCloser
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerCloser
{
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct ScalerCloser
{
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct FifoCloser
{
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct GraphCloser
{
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
// An I/O context of the caller's own (avio_alloc_context) with its buffer.
struct IoCloser
{
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerCloser>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerCloser>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoCloser>;
using IoPtr = std::unique_ptr<AVIOContext, IoCloser>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphCloser>;
} // namespace ffmpeg
