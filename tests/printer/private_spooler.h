// A print spooler of the test's own: cupsd in the foreground with all its
// files in one folder, the system's /etc/cups untouched, and a PDF queue
// (cups-pdf) whose PDFs land in ~/PDF of the job's user. Pages are drawn by
// pdftocairo: the default PostScript renderer writes fonts that pdftotext
// cannot read back. Clients reach it through CUPS_SERVER (its socket).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace printertest {

class PrivateSpooler {
 public:
  static constexpr const char* kQueue = "cqpdf";

  // What the spooler needs that this machine lacks ("" when nothing).
  static std::string Missing();

  PrivateSpooler() = default;
  ~PrivateSpooler();
  PrivateSpooler(const PrivateSpooler&) = delete;
  PrivateSpooler& operator=(const PrivateSpooler&) = delete;

  // Starts cupsd and makes the queue; false with the reason when it cannot.
  bool Start(std::string& why);
  const std::string& Socket() const { return socket_; }

  // Waits until `count` jobs of the queue have ended; gives their numbers in order.
  std::vector<int> WaitForEndedJobs(size_t count, std::chrono::seconds timeout) const;
  // The PDF that cups-pdf made for the job since Start, or "".
  std::string JobPdf(int job) const;
  // Where its filters and backends work and write: its own folder and ~/PDF.
  std::vector<std::string> Folders() const;
  // The last lines of cupsd's log, for a failure message.
  std::string LogTail() const;

 private:
  std::string folder_;
  std::string socket_;
  pid_t cupsd_ = -1;
  std::time_t started_ = 0;
};

}  // namespace printertest
