#include "conversion/topology_converter.h"
namespace conversion { void TopologyConverter::convert() {} }
