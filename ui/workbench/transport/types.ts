export interface RequestConfig {
  method: string
  url: string
  headers: Record<string, string>
  body?: string
  timeout?: number
}

export interface RequestResponse {
  status: number
  statusText: string
  headers: Record<string, string>
  body: string
  size: number
  duration: number
  error?: string
}

export interface Transport {
  execute(config: RequestConfig): Promise<RequestResponse>
}
