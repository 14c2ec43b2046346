#pragma once

// The simulated update server (testing/net/update_server.py): the loopback
// HTTP server that also answers the update engine's QNL exchange on POST
// "/qnl" (the matrix request and the log uploads, as SOAP in DIME) and the
// suite's own update service on GET "/suite/latest". The
// loopback server's rules still come first, so a test scripts failures
// (a status 500 for "/qnl") and the packages ("/packages/<name>") with them.

#include "testing/net/loopback_http_server.h"

#include <string>
#include <vector>

namespace corvana::testing
{
class SimulatedUpdateServer : public LoopbackHttpServer
{
public:
    SimulatedUpdateServer() : LoopbackHttpServer("update_server.py") {}

    // One matrix answer: for a platform version that contains `version`,
    // the files `names` (one attachment per text of `files`).
    static Json::Value Matrix(const std::string& version, const std::vector<std::string>& names,
                              const std::vector<std::string>& files)
    {
        Json::Value entry;
        entry["version"] = version;
        entry["names"] = Json::Value(Json::arrayValue);
        entry["files"] = Json::Value(Json::arrayValue);
        for (const auto& name : names)
        {
            entry["names"].append(name);
        }
        for (const auto& file : files)
        {
            entry["files"].append(file);
        }
        return entry;
    }

    void SetMatrices(const Json::Value& matrices)
    {
        Json::Value command;
        command["cmd"] = "matrices";
        command["matrices"] = matrices;
        Ask(command);
    }

    // The suite's newest version as the update service tells it ("name",
    // "version", "text", "kind", "size_mb", "priority"); null: none known.
    void SetSuiteLatest(const Json::Value& latest)
    {
        Json::Value command;
        command["cmd"] = "suite";
        command["latest"] = latest;
        Ask(command);
    }

    // What the local web service's "NewSoftwareCheck" learns: for a request
    // text that contains `match`, the phone `model` and whether it has new
    // software.
    void
    SetSoftware(const std::vector<std::pair<std::string, std::pair<std::string, bool>>>& phones)
    {
        Json::Value command;
        command["cmd"] = "software";
        command["phones"] = Json::Value(Json::arrayValue);
        for (const auto& [match, answer] : phones)
        {
            Json::Value entry;
            entry["match"] = match;
            entry["model"] = answer.first;
            entry["new"] = answer.second;
            command["phones"].append(entry);
        }
        Ask(command);
    }

    // The reply to every log upload from now on: its "fungrp", "opcode",
    // "status", "message" and "logfile", each the usual one where the
    // object has none; null: the usual reply.
    void SetUploadReply(const Json::Value& reply)
    {
        Json::Value command;
        command["cmd"] = "upload_reply";
        command["reply"] = reply;
        Ask(command);
    }

    // The logs uploaded so far: kind ("session", "failure"), name, text_b64.
    Json::Value Uploads()
    {
        Json::Value command;
        command["cmd"] = "uploads";
        return Ask(command)["uploads"];
    }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }
    std::string EndPoint() const { return Url("/qnl"); }
};
} // namespace corvana::testing
