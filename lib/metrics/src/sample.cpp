#include "metrics/sample.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace metrics {

std::string toJson(const Sample& sample) {
  // boost::json::object keeps insertion order, which fixes the key order.
  boost::json::object pid;
  pid["cpu"] = sample.pid.cpu;
  pid["ram"] = sample.pid.ram;
  pid["conns"] = sample.pid.conns;

  boost::json::object os;
  os["cpu"] = sample.os.cpu;
  os["ram"] = sample.os.ram;
  os["total_ram"] = sample.os.totalRam;
  os["load_avg"] = sample.os.loadAvg;
  os["conns"] = sample.os.conns;

  boost::json::object document;
  document["pid"] = std::move(pid);
  document["os"] = std::move(os);
  return boost::json::serialize(document);
}

}  // namespace metrics
