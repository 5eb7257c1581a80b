print("once runs")
