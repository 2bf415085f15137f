// A one-thread HTTP server on 127.0.0.1 for the tests: answers every POST with a fixed body and keeps
// what it received. A TLS hello is refused at once (the secure attempt fails fast and the plain one
// follows).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::string body, bool answer = true) : body_(std::move(body)), answer_(answer) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LocalHttpServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  // Host and path without a scheme, as the program's service addresses are written.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_) + "/php/feedback.php"; }

  // The bodies of the plain-HTTP posts received so far.
  std::vector<std::string> bodies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      if (poll(&wait, 1, 20) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      Handle(client);
      close(client);
    }
  }

  void Handle(int client) {
    std::string request;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    size_t wanted = 0;
    while (true) {
      pollfd wait{client, POLLIN, 0};
      if (poll(&wait, 1, 2000) <= 0) return;
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
      if (static_cast<unsigned char>(request[0]) == 0x16) return;  // a TLS hello: no TLS here
      if (headerEnd == std::string::npos) {
        headerEnd = request.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        const size_t at = LowerCase(request.substr(0, headerEnd)).find("content-length:");
        wanted = at == std::string::npos ? 0 : std::stoul(request.substr(at + 15));
      }
      if (request.size() >= headerEnd + 4 + wanted) break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bodies_.push_back(request.substr(headerEnd + 4, wanted));
    }
    if (!answer_) return;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
    send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  static std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  }

  std::string body_;
  bool answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> bodies_;
};
