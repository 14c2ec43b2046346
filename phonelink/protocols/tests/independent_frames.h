/*
 * Turns the text output of a Python script into test cases, one whitespace-separated line per
 * case, with columns that depend on the first word. The parsed list is a function-local static, so
 * the script starts on the first call and later callers share the same constant vector. Join
 * writes decoded strings in the notation of the expected column, so that tests can compare the two
 * as text.
 */
#pragma once

// Runs the independent frame encoder (independent_frames.py) once and hands
// out its cases.

#include "platform/base/wintypes.h"
#include "testing/child_process.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyxtest
{
struct FrameCase
{
    std::string line;
    std::string kind;     // "decode" or "encode"
    std::string protocol; // the decoder or encoder
    std::string verdict;  // decode: "accept" or "reject"
    std::string frame;    // hexadecimal
    std::string expected; // decode: reply strings joined by "," ("-" none), or the error code
    std::string payload;  // encode: hexadecimal ("" none)
    unsigned opcode = 0;  // encode
};

inline std::string Join(const std::vector<std::string>& strings)
{
    if (strings.empty())
    {
        return "-";
    }
    std::string text;
    for (const std::string& s : strings)
    {
        text += (text.empty() ? "" : ",") + s;
    }
    return text;
}

inline const std::vector<FrameCase>& IndependentFrames()
{
    // If the initializer throws, the static stays uninitialized and the next call runs the script
    // again.
    static const std::vector<FrameCase> cases = []
    {
        const corvana::testing::ProgramOutput run =
            corvana::testing::RunForOutput({"python3", VYX_FRAMES_SCRIPT});
        if (run.exitCode < 0)
        {
            throw std::runtime_error("cannot run the independent encoder");
        }
        if (!run.Succeeded())
        {
            throw std::runtime_error("the independent encoder failed");
        }
        std::vector<FrameCase> parsed;
        std::istringstream lines(run.output);
        std::string line;
        while (std::getline(lines, line))
        {
            std::istringstream fields(line);
            FrameCase c;
            c.line = line;
            fields >> c.kind >> c.protocol;
            if (c.kind == "decode")
            {
                fields >> c.verdict >> c.frame >> c.expected;
            }
            else
            {
                std::string opcode;
                fields >> opcode >> c.payload >> c.frame;
                // The opcode column is hexadecimal: "27" becomes 39.
                c.opcode = static_cast<unsigned>(std::strtoul(opcode.c_str(), nullptr, 16));
                // Extraction with >> cannot yield an empty field, so an empty payload travels as
                // "-" and is turned back here.
                if (c.payload == "-")
                {
                    c.payload.clear();
                }
            }
            parsed.push_back(c);
        }
        // With no cases, loops over the list would check nothing, so empty output is an error.
        if (parsed.empty())
        {
            throw std::runtime_error("the independent encoder wrote no cases");
        }
        return parsed;
    }();
    return cases;
}
} // namespace vyxtest
