#include "services/http_agent.h"

#include <mutex>

namespace quillory {

namespace {

class CurlHttpAgent final : public HttpAgent {
public:
    explicit CurlHttpAgent(HttpAgentOptions options) : m_options(std::move(options)) {}
    HttpOutcome send(HttpRequest request) override {
        return HttpTransportError{TransportErrorKind::Io, request.url, "not available yet", std::nullopt};
    }
    std::size_t idle_connections() const override { return 0; }

private:
    HttpAgentOptions m_options;
};

}  // namespace

std::shared_ptr<HttpAgent> HttpAgent::create(HttpAgentOptions options) {
    return std::make_shared<CurlHttpAgent>(std::move(options));
}

std::shared_ptr<HttpAgent> build_http_agent() { return HttpAgent::create({}); }

HttpAgent& shared_http_agent() {
    static std::shared_ptr<HttpAgent> agent = build_http_agent();
    return *agent;
}

}  // namespace quillory
