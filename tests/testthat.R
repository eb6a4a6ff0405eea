library(testthat)
library(Zazirezo)

test_check("Zazirezo")
