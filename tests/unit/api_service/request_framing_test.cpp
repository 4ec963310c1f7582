/*
 * Tests refuse_framing, which reads a request's headers and either takes the request or returns a
 * status and a reason. A body is taken only when its length is given by one plain Content-Length.
 */
#include "api_service/request_framing.h"

#include <gtest/gtest.h>

namespace quillory::api {
namespace {

// Header names match in any case, and a name holding a space or a tab is refused. Chunked alone
// gets 411, asking for a length. Every other refusal is a 400, including the same length given
// twice, a list of lengths, a signed number, and a Transfer-Encoding that is not just chunked.
TEST(RequestFraming, OnlyBodiesOfOnePlainLengthAreTaken) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Headers headers;
        const char* reason;  // nullptr: taken; a 400 unless it says 411
    };
    const Case cases[] = {
        {"no body", {{"Host", "a"}}, nullptr},
        {"a length", {{"Host", "a"}, {"content-length", "12"}}, nullptr},
        {"chunked", {{"Transfer-Encoding", "Chunked"}}, "411 the request must give the length of its body in Content-Length"},
        {"both", {{"Content-Length", "12"}, {"Transfer-Encoding", "chunked"}},
         "the request has both a Content-Length and a Transfer-Encoding"},
        {"two lengths", {{"Content-Length", "12"}, {"Content-Length", "40"}}, "the request has more than one Content-Length"},
        {"the same length twice", {{"Content-Length", "12"}, {"CONTENT-LENGTH", "12"}},
         "the request has more than one Content-Length"},
        {"a list of lengths", {{"Content-Length", "12, 12"}}, "the request's Content-Length is not a number"},
        {"a signed length", {{"Content-Length", "+12"}}, "the request's Content-Length is not a number"},
        {"space before the colon", {{"Content-Length ", "12"}}, "a header name has white space in it"},
        {"tab in a name", {{"X\tY", "1"}}, "a header name has white space in it"},
        {"gzip", {{"Transfer-Encoding", "gzip, chunked"}}, "the request's Transfer-Encoding is not chunked"},
        {"identity", {{"Transfer-Encoding", "identity"}}, "the request's Transfer-Encoding is not chunked"},
        {"chunked twice", {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}},
         "the request has more than one Transfer-Encoding"},
    };
    for (const Case& c : cases) {
        const auto refusal = refuse_framing(c.headers);
        // A 400 is shown as its bare reason and any other status with its number in front, which
        // is the form the table's reasons are written in.
        const std::string got = !refusal ? "(taken)" : refusal->status == 400 ? refusal->reason
                                                                               : std::to_string(refusal->status) + " " + refusal->reason;
        EXPECT_EQ(got, c.reason ? c.reason : "(taken)") << c.name;
    }
}

}  // namespace
}  // namespace quillory::api
