#pragma once
// The shapes of the JSON tools the Node tests drive: a JSON array of jobs on
// stdin, one JSON array of answers on stdout, a failed job answered with
// {"error": text} so that one bad case doesn't hide the others; or one JSON
// request a line, each answered at once with one JSON line.
#include <exception>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace tarn_tools {

// Thrown by a job for an error the test expects to see as text.
struct JobError {
  std::string text;
};

template <class Run>
int run_jobs(Run run) {
  using nlohmann::json;
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  json jobs;
  try {
    jobs = json::parse(input);
  } catch (const std::exception& e) {
    std::cerr << "bad input: " << e.what() << "\n";
    return 2;
  }
  json out = json::array();
  for (const auto& job : jobs) {
    try {
      out.push_back(run(job));
    } catch (const JobError& e) {
      out.push_back({{"error", e.text}});
    } catch (const std::exception& e) {
      out.push_back({{"error", std::string("bad job: ") + e.what()}});
    }
  }
  std::cout << out.dump() << "\n";
  return 0;
}

template <class Answer>
int answer_lines(Answer answer) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << answer(nlohmann::json::parse(line)).dump() << "\n" << std::flush;
  }
  return 0;
}

}  // namespace tarn_tools
