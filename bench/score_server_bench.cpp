// Submissions per second the score server takes on loopback: every
// iteration is one whole submission as the benchmark sends it (a fresh TCP
// connection, one GET, the answer read to the end, the row committed to
// SQLite). Client threads and server workers share the machine's cores.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "server/board_pages.h"
#include "tests/server/support/test_server.h"

namespace {

testing_support::TestServer* server = nullptr;

void BM_Submission(benchmark::State& state) {
  if (state.thread_index() == 0 && !server) {
    swirl::server::ServerOptions options;
    options.submit_per_minute = 0;
    server = new testing_support::TestServer(options);
  }
  char request[1024];
  int n = 0;
  for (auto _ : state) {
    std::snprintf(request, sizeof request,
                  "GET %s?vd=0|%d|60|1|1280|1024|0|0|4318|7936|2400|1|me@example.org|Jane%%20Doe|Intel%%20Core|"
                  "Linux%%206.1|llvmpipe|Mesa%%2022.3|00-1A-2B-3C-4D-5E|NULL|NULL|132622|1 HTTP/1.1\r\n"
                  "Host: 127.0.0.1\r\nConnection: close\r\n\r\n",
                  swirl::server::kValidatePath, ++n);
    std::string answer = testing_support::exchangeOnce(server->port(), request);
    if (testing_support::statusOf(answer) != 200) state.SkipWithError("submission refused");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Submission)->Threads(1)->Threads(4)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete server;
  return 0;
}
