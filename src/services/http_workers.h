#pragma once
// The two blocking-pool jobs through which the program's API requests are sent. An asynchronous
// caller copies what it needs out of AppState under the state lock, releases the lock, calls
// resolve_api_base, builds the URL (and the JSON value), hands one job to the blocking pool, waits
// for its outcome and reads the body itself (the body reads share the request's deadline).
//
// The jobs hold no lock of the program's and write nothing to any log. A job that has started
// runs to its end even when nobody waits for it any more.

#include "base/task_runtime.h"
#include "services/http_agent.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <future>
#include <memory>
#include <string>

namespace quillory {

// The outcome of one request job, to be awaited once.
class HttpJob {
public:
    explicit HttpJob(std::future<HttpOutcome> future) : m_future(std::move(future)) {}

    // Blocks until the job has ended. A job that threw, or that the runtime dropped without
    // running (it was shutting down), ends as HttpJobFailure with a description of why.
    HttpOutcome wait();

private:
    std::future<HttpOutcome> m_future;
};

// POST with "Content-Type: application/json" and the compact JSON text of `value` (UTF-8) as
// body, on the given agent (kept alive by the job); `deadline_seconds` as the request's overall
// deadline.
HttpJob http_post_json_worker(TaskRuntime& runtime, std::shared_ptr<HttpAgent> agent, std::string url,
                              nlohmann::json value, std::uint64_t deadline_seconds);
// The same on shared_http_agent().
HttpJob http_post_json_worker(TaskRuntime& runtime, std::string url, nlohmann::json value,
                              std::uint64_t deadline_seconds);

// GET with no header beyond the agent's own and no body.
HttpJob http_get_worker(TaskRuntime& runtime, std::shared_ptr<HttpAgent> agent, std::string url,
                        std::uint64_t deadline_seconds);
HttpJob http_get_worker(TaskRuntime& runtime, std::string url, std::uint64_t deadline_seconds);

// What the jobs run, on the calling thread (exposed for tests and for callers that already are
// on a blocking-pool thread). A deadline too large for the clock fails at once with
// "Network Error: Request deadline overflowed".
HttpOutcome send_json_post(HttpAgent& agent, std::string url, const nlohmann::json& value,
                           std::uint64_t deadline_seconds);
HttpOutcome send_get(HttpAgent& agent, std::string url, std::uint64_t deadline_seconds);

}  // namespace quillory
