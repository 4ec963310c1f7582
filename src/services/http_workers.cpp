/*
 * Builds GET and JSON POST requests, turns a deadline in seconds into the agent's duration, and
 * runs each send as a blocking-pool job. The job's result reaches the caller through a promise and
 * HttpJob's future. The overloads without an agent call shared_http_agent inside the job, so a
 * first build of the shared agent happens on the blocking thread. wait blocks until the job has
 * set its outcome, and an exception or a dropped job becomes an HttpJobFailure instead of
 * escaping.
 */
#include "services/http_workers.h"

#include <chrono>
#include <exception>
#include <limits>
#include <memory>

namespace quillory {

namespace {

using Clock = std::chrono::steady_clock;

// The deadline as a duration the agent can add to the clock, or nothing when now + seconds would
// not fit in the clock's range.
std::optional<std::chrono::milliseconds> representable_deadline(std::uint64_t seconds) {
    const auto now = Clock::now().time_since_epoch();
    // room is the number of whole seconds left between now and the clock's largest time point; a
    // deadline of room seconds or more could overflow when the agent adds it to now.
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max() - now).count();
    if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds) * 1000);
}

HttpOutcome send_with_deadline(HttpAgent& agent, HttpRequest request, std::uint64_t deadline_seconds) {
    auto deadline = representable_deadline(deadline_seconds);
    if (!deadline) {
        // This is reported as a transport error of kind Io that carries the URL, so callers word
        // it like any other network failure.
        return HttpTransportError{TransportErrorKind::Io, request.url, "Request deadline overflowed", std::nullopt};
    }
    request.deadline = *deadline;
    return agent.send(std::move(request));
}

HttpJob submit(TaskRuntime& runtime, std::function<HttpOutcome()> work) {
    // The promise is held by shared_ptr so the job lambda can be copied. If the runtime destroys
    // the lambda unrun, the promise goes with it and the future reports a broken promise, which
    // wait turns into a job failure.
    auto promise = std::make_shared<std::promise<HttpOutcome>>();
    HttpJob job(promise->get_future());
    runtime.spawn_blocking([promise, work = std::move(work)] {
        try {
            // Any exception from building or sending becomes a job failure, so the future gets a
            // value on every path of a job that runs.
            promise->set_value(work());
        } catch (const std::exception& error) {
            promise->set_value(HttpJobFailure{error.what()});
        } catch (...) {
            promise->set_value(HttpJobFailure{"the request job failed with an unknown error"});
        }
    });
    return job;
}

}  // namespace

HttpOutcome HttpJob::wait() {
    try {
        return m_future.get();
    } catch (const std::future_error&) {
        // The runtime dropped the job unrun: it is shutting down.
        return HttpJobFailure{"the request job was dropped before it ran (the runtime is stopping)"};
    }
}

HttpOutcome send_json_post(HttpAgent& agent, std::string url, const nlohmann::json& value,
                           std::uint64_t deadline_seconds) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = std::move(url);
    // Only the content type is added here; the agent supplies User-Agent, Accept and
    // Content-Length itself.
    request.headers.push_back({"Content-Type", "application/json"});
    // Invalid UTF-8 inside the value is replaced rather than thrown on: the body stays valid JSON.
    request.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return send_with_deadline(agent, std::move(request), deadline_seconds);
}

HttpOutcome send_get(HttpAgent& agent, std::string url, std::uint64_t deadline_seconds) {
    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = std::move(url);
    return send_with_deadline(agent, std::move(request), deadline_seconds);
}

HttpJob http_post_json_worker(TaskRuntime& runtime, std::shared_ptr<HttpAgent> agent, std::string url,
                              nlohmann::json value,
                              std::uint64_t deadline_seconds) {
    return submit(runtime, [agent = std::move(agent), url = std::move(url), value = std::move(value),
                            deadline_seconds]() mutable {
        return send_json_post(*agent, std::move(url), value, deadline_seconds);
    });
}

HttpJob http_post_json_worker(TaskRuntime& runtime, std::string url, nlohmann::json value,
                              std::uint64_t deadline_seconds) {
    return submit(runtime, [url = std::move(url), value = std::move(value), deadline_seconds]() mutable {
        return send_json_post(shared_http_agent(), std::move(url), value, deadline_seconds);
    });
}

HttpJob http_get_worker(TaskRuntime& runtime, std::shared_ptr<HttpAgent> agent, std::string url,
                        std::uint64_t deadline_seconds) {
    return submit(runtime, [agent = std::move(agent), url = std::move(url), deadline_seconds]() mutable {
        return send_get(*agent, std::move(url), deadline_seconds);
    });
}

HttpJob http_get_worker(TaskRuntime& runtime, std::string url, std::uint64_t deadline_seconds) {
    return submit(runtime, [url = std::move(url), deadline_seconds]() mutable {
        return send_get(shared_http_agent(), std::move(url), deadline_seconds);
    });
}

}  // namespace quillory
